// clock.cpp - millisecond clocks: wall, monotonic and boot.
#include <sys/time.h>
#include <time.h>

#include "internal.h"

namespace {

// -1 until the first boot-clock reading has probed for CLOCK_BOOTTIME; then the clock to read.
// Racing first calls all store the same answer. The compiler's atomic builtins, not <atomic>:
// the device build has no C++ library at all.
int32 probed_boot_clock = -1;

constexpr int64 kMsPerSecond = 1000;

// Rounded to the nearest millisecond, halves up.
int64 ms_from_timespec(const struct timespec &ts) {
  return static_cast<int64>(ts.tv_sec) * kMsPerSecond + (ts.tv_nsec + 500000) / 1000000;
}

int64 ms_of_clock(clockid_t clock) {
  struct timespec ts = {};
  clock_gettime(clock, &ts);
  return ms_from_timespec(ts);
}

int32 boot_clock() {
  int32 clock = __atomic_load_n(&probed_boot_clock, __ATOMIC_RELAXED);
  if (clock < 0) {
    struct timespec probe = {};
    clock = clock_gettime(CLOCK_BOOTTIME, &probe) == 0 ? CLOCK_BOOTTIME : CLOCK_REALTIME;
    __atomic_store_n(&probed_boot_clock, clock, __ATOMIC_RELAXED);
  }
  return clock;
}

}  // namespace

extern "C" ZAMTO_API int64 zamto_time_ms(void) {
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  return static_cast<int64>(tv.tv_sec) * kMsPerSecond + (tv.tv_usec + 500) / 1000;
}

extern "C" ZAMTO_API int64 zamto_time_ms_monotonic(void) { return ms_of_clock(CLOCK_MONOTONIC); }

extern "C" ZAMTO_API int64 zamto_time_ms_android_boot(void) { return ms_of_clock(boot_clock()); }
