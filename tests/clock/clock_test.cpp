// Clocks on fixed readings and the boot-clock probe, on the stand-in kit's clocks.
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include <limits>

#include <gtest/gtest.h>

#include "clock_standin.h"
#include "fault_arms.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

struct Rounding {
  int64_t sec;
  long sub;
  int64 ms;
};

// Counts the library's reads of the clock and fails none.
fault::Arm counting_reads_of(clockid_t clock) {
  return fault::arm(fault::kClockGettime, 0, 0, fault::of_clock(clock));
}

// Whether a reading of `sec` seconds fits this platform's time_t (32 bits on older 32-bit ABIs).
bool fits_time_t(int64_t sec) { return sec <= std::numeric_limits<time_t>::max(); }

TEST(ClockWall, RoundsMicrosecondsToTheNearestMillisecond) {
  const Rounding cases[] = {
      {1, 999499, 1999}, {1, 999500, 2000}, {0, 0, 0},          {0, 499, 0},
      {0, 500, 1},       {2, 999999, 3000}, {1700000000, 1500, 1700000000002},
      {2147483647, 999999, 2147483648000LL},
  };
  for (const auto &c : cases) {
    set_time_of_day({static_cast<time_t>(c.sec), static_cast<suseconds_t>(c.sub)});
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
    set_clock(CLOCK_MONOTONIC, {static_cast<time_t>(c.sec), c.sub});
    const fault::Arm reads = counting_reads_of(CLOCK_MONOTONIC);
    EXPECT_EQ(zamto_time_ms_monotonic(), c.ms) << c.sec << " s " << c.sub << " ns";
    reads.disarm();
    EXPECT_EQ(reads.calls(), 1u);
  }
}

// Readings of each clock made by one call.
struct ReadsDuring {
  uint64_t boot = 0;
  uint64_t wall = 0;
  int64 result = 0;
};

ReadsDuring boot_call() {
  const fault::Arm boot = counting_reads_of(CLOCK_BOOTTIME);
  const fault::Arm wall = counting_reads_of(CLOCK_REALTIME);
  ReadsDuring r;
  r.result = zamto_time_ms_android_boot();
  boot.disarm();
  wall.disarm();
  r.boot = boot.calls();
  r.wall = wall.calls();
  return r;
}

// The probe runs once per process; ctest gives each test case a process of its own.
TEST(ClockBoot, ProbesOnceThenReadsTheBootClock) {
  set_clock(CLOCK_BOOTTIME, {7, 999500000});
  ReadsDuring first = boot_call();
  EXPECT_EQ(first.result, 8000);
  EXPECT_EQ(first.boot, 2u) << "probe and reading";
  EXPECT_EQ(first.wall, 0u);
  set_clock(CLOCK_BOOTTIME, {7, 499999});
  for (int i = 0; i < 2; ++i) {
    ReadsDuring later = boot_call();
    EXPECT_EQ(later.result, 7000);
    EXPECT_EQ(later.boot, 1u);
    EXPECT_EQ(later.wall, 0u);
  }
}

TEST(ClockBoot, FallsBackToTheWallClockWithoutABootClock) {
  // As on a kernel that has no boot clock.
  fault::arm(fault::kClockGettime, fault::from(1), EINVAL, fault::of_clock(CLOCK_BOOTTIME));
  set_clock(CLOCK_REALTIME, {1600000000, 1500000});
  ReadsDuring first = boot_call();
  unset_clock(CLOCK_REALTIME);
  EXPECT_EQ(first.result, 1600000000002LL);
  EXPECT_EQ(first.boot, 1u) << "one failed probe";
  EXPECT_EQ(first.wall, 1u);
  for (int i = 0; i < 2; ++i) {
    set_clock(CLOCK_REALTIME, {1600000000, 499999});
    ReadsDuring later = boot_call();
    unset_clock(CLOCK_REALTIME);
    EXPECT_EQ(later.result, 1600000000000LL);
    EXPECT_EQ(later.boot, 0u);
    EXPECT_EQ(later.wall, 1u);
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
}  // namespace zamto_test
