// clock.cpp - millisecond clocks, the unknown-UUID test, file removal and MAC-address helpers.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "internal.h"

namespace {

// -1 until the first boot-clock reading has probed for CLOCK_BOOTTIME; then the clock to read.
// Racing first calls all store the same answer.
std::atomic<int32_t> g_boot_clock{-1};

constexpr int64_t kMsPerSecond = 1000;

// Rounded to the nearest millisecond, halves up.
int64_t ms_from_timespec(const struct timespec &ts) {
  return static_cast<int64_t>(ts.tv_sec) * kMsPerSecond + (ts.tv_nsec + 500000) / 1000000;
}

int64_t ms_of_clock(clockid_t clock) {
  struct timespec ts = {};
  clock_gettime(clock, &ts);
  return ms_from_timespec(ts);
}

int32_t boot_clock() {
  int32_t clock = g_boot_clock.load(std::memory_order_relaxed);
  if (clock < 0) {
    struct timespec probe = {};
    clock = clock_gettime(CLOCK_BOOTTIME, &probe) == 0 ? CLOCK_BOOTTIME : CLOCK_REALTIME;
    g_boot_clock.store(clock, std::memory_order_relaxed);
  }
  return clock;
}

constexpr uint8 kUnknownUuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Big-endian: byte 0 is the most significant of the 48 bits.
int64_t mac_value(const uint8 *mac) {
  int64_t value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | mac[i];
  return value;
}

}  // namespace

extern "C" ZAMTO_API int64 zamto_time_ms(void) {
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * kMsPerSecond + (tv.tv_usec + 500) / 1000;
}

extern "C" ZAMTO_API int64 zamto_time_ms_monotonic(void) { return ms_of_clock(CLOCK_MONOTONIC); }

extern "C" ZAMTO_API int64 zamto_time_ms_android_boot(void) { return ms_of_clock(boot_clock()); }

extern "C" ZAMTO_API int32 zamto_uuid_is_unknown(const uint8 *uuid) {
  return memcmp(uuid, kUnknownUuid, sizeof(kUnknownUuid)) == 0 ? 1 : 0;
}

extern "C" ZAMTO_API int32 zamto_remove_file(const char *path) {
  if (path == nullptr) return -1;
  return remove(path);
}

extern "C" ZAMTO_API int64 zamto_mac_addr_to_i64(const uint8 *mac) {
  return mac == nullptr ? 0 : mac_value(mac);
}

extern "C" ZAMTO_API int32 zamto_mac_addr_match_range(const uint8 *addr, const uint8 *base,
                                                      int32 count) {
  if (addr == nullptr || base == nullptr) return 0;
  // The length is a 16-bit quantity: 65536 wraps to an empty range.
  const uint16_t length = static_cast<uint16_t>(count > 1 ? count : 1);
  const int64_t a = mac_value(addr);
  const int64_t b = mac_value(base);
  return (b <= a && a < b + length) ? 1 : 0;
}
