#include "clock_standin.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

constexpr int kClocks = 16;  // clock ids a test can set, past every one Linux names

// No state here has a destructor: the timer thread may still read the clock while the process
// runs its exit handlers.
std::atomic<bool> clock_taken_over{false};  // once a reading was programmed or set
std::mutex clock_mutex;
pthread_t programmed_thread;
std::deque<struct timespec> &programmed_readings() {
  static auto *readings = new std::deque<struct timespec>;
  return *readings;
}
bool clock_set[kClocks];
struct timespec clock_now[kClocks];
bool time_of_day_set = false;
struct timeval time_of_day;

int settable(clockid_t clock) {
  if (clock < 0 || clock >= kClocks) {
    fprintf(stderr, "clock %d cannot be set\n", static_cast<int>(clock));
    abort();
  }
  return clock;
}

// The reading a test gave for this read of `clock`; false when there is none.
bool given_reading(clockid_t clock, struct timespec *ts) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  std::deque<struct timespec> &readings = programmed_readings();
  if (clock == CLOCK_MONOTONIC && !readings.empty() &&
      pthread_equal(programmed_thread, pthread_self())) {
    *ts = readings.front();
    readings.pop_front();
    return true;
  }
  if (clock < 0 || clock >= kClocks || !clock_set[clock]) return false;
  *ts = clock_now[clock];
  return true;
}

}  // namespace

void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  programmed_thread = thread;
  programmed_readings().assign(readings.begin(), readings.end());
  clock_taken_over = true;
}

void set_clock(clockid_t clock, const struct timespec &now) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_set[settable(clock)] = true;
  clock_now[clock] = now;
  clock_taken_over = true;
}

void unset_clock(clockid_t clock) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_set[settable(clock)] = false;
}

void set_time_of_day(const struct timeval &now) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  time_of_day_set = true;
  time_of_day = now;
  clock_taken_over = true;
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int clock_gettime(clockid_t clock, struct timespec *ts) {
  static const auto real_clock_gettime = next_definition(&clock_gettime);
  if (const fault::Outcome *outcome =
          fault::outcome_of(fault::kClockGettime, __builtin_return_address(0), clock)) {
    errno = outcome->error;
    return -1;
  }
  if (clock_taken_over && given_reading(clock, ts)) return 0;
  return real_clock_gettime(clock, ts);
}

ZAMTO_STANDIN int gettimeofday(struct timeval *tv, void *tz) {
  static const auto real_gettimeofday = next_definition(&gettimeofday);
  if (clock_taken_over) {
    std::lock_guard<std::mutex> lock(clock_mutex);
    if (time_of_day_set) {
      *tv = time_of_day;
      return 0;
    }
  }
  return real_gettimeofday(tv, tz);
}
