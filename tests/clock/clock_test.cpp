// Clocks on fixed readings and the boot-clock probe. The platform's clocks are stood in for by
// this executable.
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <limits>

#include <gtest/gtest.h>

#include "standin.h"
#include "zamto_os_api.h"

namespace {

constexpr int kClocks = 16;

// A fixed reading per clock id (and for the time of day), used only while armed.
struct FixedReading {
  std::atomic<bool> armed{false};
  std::atomic<time_t> sec{0};
  std::atomic<long> sub{0};  // nanoseconds, or microseconds for the time of day
  void set(time_t s, long sub_second) {
    sec = s;
    sub = sub_second;
    armed = true;
  }
};

FixedReading fixed_clock[kClocks];
FixedReading fixed_time_of_day;
std::atomic<int> clock_reads[kClocks];
std::atomic<bool> no_boot_clock{false};

}  // namespace

ZAMTO_STANDIN int clock_gettime(clockid_t id, struct timespec *ts) {
  static const auto next = zamto_test::next_definition(&clock_gettime);
  if (id >= 0 && id < kClocks) {
    ++clock_reads[id];
    if (id == CLOCK_BOOTTIME && no_boot_clock) {
      errno = EINVAL;
      return -1;
    }
    if (fixed_clock[id].armed) {
      ts->tv_sec = fixed_clock[id].sec;
      ts->tv_nsec = fixed_clock[id].sub;
      return 0;
    }
  }
  return next(id, ts);
}

ZAMTO_STANDIN int gettimeofday(struct timeval *tv, void *tz) {
  static const auto next = zamto_test::next_definition(&gettimeofday);
  if (fixed_time_of_day.armed) {
    tv->tv_sec = fixed_time_of_day.sec;
    tv->tv_usec = fixed_time_of_day.sub;
    return 0;
  }
  return next(tv, tz);
}

namespace {

struct Rounding {
  int64_t sec;
  long sub;
  int64 ms;
};

// Whether a reading of `sec` seconds fits this platform's time_t (32 bits on older 32-bit ABIs).
bool fits_time_t(int64_t sec) { return sec <= std::numeric_limits<time_t>::max(); }

TEST(ClockWall, RoundsMicrosecondsToTheNearestMillisecond) {
  const Rounding cases[] = {
      {1, 999499, 1999}, {1, 999500, 2000}, {0, 0, 0},          {0, 499, 0},
      {0, 500, 1},       {2, 999999, 3000}, {1700000000, 1500, 1700000000002},
      {2147483647, 999999, 2147483648000LL},
  };
  for (const auto &c : cases) {
    fixed_time_of_day.set(static_cast<time_t>(c.sec), c.sub);
    EXPECT_EQ(zamto_time_ms(), c.ms) << c.sec << " s " << c.sub << " us";
  }
}

TEST(ClockMonotonic, RoundsNanosecondsToTheNearestMillisecond) {
  const Rounding cases[] = {
      {5, 499999, 5000},    {5, 500000, 5001},  {5, 999499999, 5999},
      {5, 999500000, 6000}, {0, 0, 0},          {2147483647, 999999999, 2147483648000LL},
      {4000000000LL, 1, 4000000000000LL},
  };
  for (const auto &c : cases) {
    if (!fits_time_t(c.sec)) continue;
    fixed_clock[CLOCK_MONOTONIC].set(static_cast<time_t>(c.sec), c.sub);
    const int before = clock_reads[CLOCK_MONOTONIC];
    EXPECT_EQ(zamto_time_ms_monotonic(), c.ms) << c.sec << " s " << c.sub << " ns";
    EXPECT_EQ(clock_reads[CLOCK_MONOTONIC] - before, 1);
  }
}

// Readings of each clock made by one call (the test reads no clock meanwhile).
struct ReadsDuring {
  int boot = 0;
  int wall = 0;
  int64 result = 0;
};

ReadsDuring boot_call() {
  const int boot = clock_reads[CLOCK_BOOTTIME];
  const int wall = clock_reads[CLOCK_REALTIME];
  ReadsDuring r;
  r.result = zamto_time_ms_android_boot();
  r.boot = clock_reads[CLOCK_BOOTTIME] - boot;
  r.wall = clock_reads[CLOCK_REALTIME] - wall;
  return r;
}

// The probe runs once per process; ctest gives each test case a process of its own.
TEST(ClockBoot, ProbesOnceThenReadsTheBootClock) {
  fixed_clock[CLOCK_BOOTTIME].set(7, 999500000);
  ReadsDuring first = boot_call();
  EXPECT_EQ(first.result, 8000);
  EXPECT_EQ(first.boot, 2) << "probe and reading";
  EXPECT_EQ(first.wall, 0);
  fixed_clock[CLOCK_BOOTTIME].set(7, 499999);
  for (int i = 0; i < 2; ++i) {
    ReadsDuring later = boot_call();
    EXPECT_EQ(later.result, 7000);
    EXPECT_EQ(later.boot, 1);
    EXPECT_EQ(later.wall, 0);
  }
}

TEST(ClockBoot, FallsBackToTheWallClockWithoutABootClock) {
  no_boot_clock = true;
  fixed_clock[CLOCK_REALTIME].set(1600000000, 1500000);
  ReadsDuring first = boot_call();
  fixed_clock[CLOCK_REALTIME].armed = false;
  EXPECT_EQ(first.result, 1600000000002LL);
  EXPECT_EQ(first.boot, 1) << "one failed probe";
  EXPECT_EQ(first.wall, 1);
  for (int i = 0; i < 2; ++i) {
    fixed_clock[CLOCK_REALTIME].set(1600000000, 499999);
    ReadsDuring later = boot_call();
    fixed_clock[CLOCK_REALTIME].armed = false;
    EXPECT_EQ(later.result, 1600000000000LL);
    EXPECT_EQ(later.boot, 0);
    EXPECT_EQ(later.wall, 1);
  }
}

TEST(ClockReal, ClocksRunAndAgreeWithThePlatform) {
  const int64 wall = zamto_time_ms();
  EXPECT_NEAR(static_cast<double>(wall), static_cast<double>(time(nullptr)) * 1000.0, 5000.0);
  const int64 a = zamto_time_ms_monotonic();
  const int64 b = zamto_time_ms_monotonic();
  EXPECT_LE(a, b);
  EXPECT_GE(zamto_time_ms_android_boot(), a - 5000) << "the boot clock includes sleep";
}

// Unarmed, the stand-ins hand the call to the platform's own definition of the same symbol; with
// 64-bit time on a 32-bit platform a call handed to the 32-bit one would fill half the record.
TEST(ClockStandIn, UnarmedCallsReadThePlatformClocks) {
  struct timespec ts;
  ts.tv_sec = -1;
  ts.tv_nsec = -1;
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &ts), 0);
  EXPECT_NEAR(static_cast<double>(ts.tv_sec), static_cast<double>(time(nullptr)), 5.0);
  EXPECT_GE(ts.tv_nsec, 0);
  EXPECT_LT(ts.tv_nsec, 1000000000L);
  struct timeval tv;
  tv.tv_sec = -1;
  tv.tv_usec = -1;
  ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
  EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>(time(nullptr)), 5.0);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LT(tv.tv_usec, 1000000);
}

}  // namespace
