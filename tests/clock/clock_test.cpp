// Clocks on fixed readings, the boot-clock probe, the UUID test, file removal, MAC helpers.
// The platform's clocks and remove() are stood in for by this executable.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "standin.h"
#include "test_env.h"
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

FixedReading g_clock[kClocks];
FixedReading g_time_of_day;
std::atomic<int> g_reads[kClocks];
std::atomic<bool> g_no_boot_clock{false};
std::atomic<int> g_removes{0};

}  // namespace

ZAMTO_STANDIN int clock_gettime(clockid_t id, struct timespec *ts) {
  static const auto next = zamto_test::next_definition(&clock_gettime);
  if (id >= 0 && id < kClocks) {
    ++g_reads[id];
    if (id == CLOCK_BOOTTIME && g_no_boot_clock) {
      errno = EINVAL;
      return -1;
    }
    if (g_clock[id].armed) {
      ts->tv_sec = g_clock[id].sec;
      ts->tv_nsec = g_clock[id].sub;
      return 0;
    }
  }
  return next(id, ts);
}

ZAMTO_STANDIN int gettimeofday(struct timeval *tv, void *tz) {
  static const auto next = zamto_test::next_definition(&gettimeofday);
  if (g_time_of_day.armed) {
    tv->tv_sec = g_time_of_day.sec;
    tv->tv_usec = g_time_of_day.sub;
    return 0;
  }
  return next(tv, tz);
}

ZAMTO_STANDIN int remove(const char *path) {
  static const auto next = zamto_test::next_definition(&remove);
  ++g_removes;
  return next(path);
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
    g_time_of_day.set(static_cast<time_t>(c.sec), c.sub);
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
    g_clock[CLOCK_MONOTONIC].set(static_cast<time_t>(c.sec), c.sub);
    const int before = g_reads[CLOCK_MONOTONIC];
    EXPECT_EQ(zamto_time_ms_monotonic(), c.ms) << c.sec << " s " << c.sub << " ns";
    EXPECT_EQ(g_reads[CLOCK_MONOTONIC] - before, 1);
  }
}

// Readings of each clock made by one call (the test reads no clock meanwhile).
struct ReadsDuring {
  int boot = 0;
  int wall = 0;
  int64 result = 0;
};

ReadsDuring boot_call() {
  const int boot = g_reads[CLOCK_BOOTTIME];
  const int wall = g_reads[CLOCK_REALTIME];
  ReadsDuring r;
  r.result = zamto_time_ms_android_boot();
  r.boot = g_reads[CLOCK_BOOTTIME] - boot;
  r.wall = g_reads[CLOCK_REALTIME] - wall;
  return r;
}

// The probe runs once per process; ctest gives each test case a process of its own.
TEST(ClockBoot, ProbesOnceThenReadsTheBootClock) {
  g_clock[CLOCK_BOOTTIME].set(7, 999500000);
  ReadsDuring first = boot_call();
  EXPECT_EQ(first.result, 8000);
  EXPECT_EQ(first.boot, 2) << "probe and reading";
  EXPECT_EQ(first.wall, 0);
  g_clock[CLOCK_BOOTTIME].set(7, 499999);
  for (int i = 0; i < 2; ++i) {
    ReadsDuring later = boot_call();
    EXPECT_EQ(later.result, 7000);
    EXPECT_EQ(later.boot, 1);
    EXPECT_EQ(later.wall, 0);
  }
}

TEST(ClockBoot, FallsBackToTheWallClockWithoutABootClock) {
  g_no_boot_clock = true;
  g_clock[CLOCK_REALTIME].set(1600000000, 1500000);
  ReadsDuring first = boot_call();
  g_clock[CLOCK_REALTIME].armed = false;
  EXPECT_EQ(first.result, 1600000000002LL);
  EXPECT_EQ(first.boot, 1) << "one failed probe";
  EXPECT_EQ(first.wall, 1);
  for (int i = 0; i < 2; ++i) {
    g_clock[CLOCK_REALTIME].set(1600000000, 499999);
    ReadsDuring later = boot_call();
    g_clock[CLOCK_REALTIME].armed = false;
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

TEST(ClockUuid, OnlyTheUnknownUuidMatches) {
  const uint8 unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(zamto_uuid_is_unknown(unknown), 1);
  const uint8 zeros[16] = {};
  EXPECT_EQ(zamto_uuid_is_unknown(zeros), 0);
  for (int i = 0; i < 16; ++i) {
    uint8 changed[16];
    memcpy(changed, unknown, 16);
    changed[i] ^= 0x01;
    EXPECT_EQ(zamto_uuid_is_unknown(changed), 0) << "byte " << i;
  }
  // Byte-swapped forms of the same UUID are other values.
  const uint8 swapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x46, 0, 0, 0, 0, 0, 0, 0xC0};
  EXPECT_EQ(zamto_uuid_is_unknown(swapped), 0);
}

TEST(ClockRemoveFile, RemovesFilesAndEmptyFolders) {
  zamto_test::TempDir dir;
  const std::string file = dir.write("f.txt", "x");
  EXPECT_EQ(zamto_remove_file(file.c_str()), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  const std::string folder = dir.file("empty");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(zamto_remove_file(folder.c_str()), 0);

  errno = 0;
  EXPECT_EQ(zamto_remove_file(file.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(ClockRemoveFile, NullPathTouchesNothing) {
  const int before = g_removes;
  errno = 1234;
  EXPECT_EQ(zamto_remove_file(nullptr), -1);
  EXPECT_EQ(g_removes, before);
  EXPECT_EQ(errno, 1234);
}

TEST(ClockMac, ConvertsBigEndian) {
  const uint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(zamto_mac_addr_to_i64(mac), 0x001122334455LL);
  const uint8 top[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(zamto_mac_addr_to_i64(top), 0xFFFFFFFFFFFELL) << "never negative";
  const uint8 zero[6] = {};
  EXPECT_EQ(zamto_mac_addr_to_i64(zero), 0);
  EXPECT_EQ(zamto_mac_addr_to_i64(nullptr), 0);
}

struct RangeCase {
  uint8 base_last[2];  // the base's last two bytes after 00:11:22:33
  int32 count;
  uint8 addr_last[2];  // the address's last two bytes after 00:11:22:33
  int32 match;
};

TEST(ClockMac, RangeIsHalfOpenWithASixteenBitLength) {
  const RangeCase cases[] = {
      {{0x44, 0x55}, 4, {0x44, 0x54}, 0},        {{0x44, 0x55}, 4, {0x44, 0x55}, 1},
      {{0x44, 0x55}, 4, {0x44, 0x58}, 1},        {{0x44, 0x55}, 4, {0x44, 0x59}, 0},
      {{0x44, 0x55}, 0, {0x44, 0x55}, 1},        {{0x44, 0x55}, 0, {0x44, 0x56}, 0},
      {{0x44, 0x55}, 1, {0x44, 0x55}, 1},        {{0x44, 0x55}, 1, {0x44, 0x56}, 0},
      {{0x44, 0x55}, -7, {0x44, 0x55}, 1},       {{0x44, 0x55}, -7, {0x44, 0x54}, 0},
      {{0x44, 0x55}, INT32_MIN, {0x44, 0x55}, 1}, {{0x44, 0x55}, 65536, {0x44, 0x55}, 0},
      {{0x44, 0x55}, 65537, {0x44, 0x55}, 1},    {{0x44, 0x55}, 65537, {0x44, 0x56}, 0},
      // Carries run into the higher bytes.
      {{0x44, 0xFE}, 4, {0x44, 0xFE}, 1},        {{0x44, 0xFE}, 4, {0x44, 0xFF}, 1},
      {{0x44, 0xFE}, 4, {0x45, 0x00}, 1},        {{0x44, 0xFE}, 4, {0x45, 0x01}, 1},
      {{0x44, 0xFE}, 4, {0x45, 0x02}, 0},        {{0x44, 0xFE}, 4, {0x44, 0xFD}, 0},
  };
  for (const auto &c : cases) {
    const uint8 base[6] = {0x00, 0x11, 0x22, 0x33, c.base_last[0], c.base_last[1]};
    const uint8 addr[6] = {0x00, 0x11, 0x22, 0x33, c.addr_last[0], c.addr_last[1]};
    EXPECT_EQ(zamto_mac_addr_match_range(addr, base, c.count), c.match)
        << std::hex << int(c.base_last[1]) << " count " << std::dec << c.count << " addr "
        << std::hex << int(c.addr_last[0]) << ":" << int(c.addr_last[1]);
  }
}

TEST(ClockMac, RangeAcrossTheHighBytesAndNullArguments) {
  const uint8 base[6] = {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF};
  const uint8 next[6] = {0x00, 0x11, 0x23, 0x00, 0x00, 0x00};
  EXPECT_EQ(zamto_mac_addr_match_range(next, base, 2), 1);
  // The longest range, 65535 addresses, ends across byte 3.
  const uint8 low[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const uint8 last_in[6] = {0x00, 0x11, 0x22, 0x34, 0x44, 0x53};
  const uint8 first_out[6] = {0x00, 0x11, 0x22, 0x34, 0x44, 0x54};
  EXPECT_EQ(zamto_mac_addr_match_range(last_in, low, 65535), 1);
  EXPECT_EQ(zamto_mac_addr_match_range(first_out, low, 65535), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(nullptr, base, 2), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(base, nullptr, 2), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(nullptr, nullptr, 2), 0);
}

}  // namespace
