#include "clock_standin.h"

#include <errno.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

// No state here has a destructor: the timer thread may still read the clock while the process
// runs its exit handlers.
std::atomic<bool> clock_taken_over{false};  // once a reading was programmed or set
std::mutex clock_mutex;
pthread_t programmed_thread;
std::deque<struct timespec> &programmed_readings() {
  static auto *readings = new std::deque<struct timespec>;
  return *readings;
}
bool clock_set = false;
struct timespec clock_now;
std::atomic<int> failures_left{0};
std::atomic<int> failure_err{0};

// True when this read is one of the failures asked for.
bool take_failure() {
  int left = failures_left.load();
  while (left > 0 && !failures_left.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

}  // namespace

void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  programmed_thread = thread;
  programmed_readings().assign(readings.begin(), readings.end());
  clock_taken_over = true;
}

void set_monotonic(const struct timespec &now) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_set = true;
  clock_now = now;
  clock_taken_over = true;
}

void fail_monotonic_reads(int err, int count) {
  failure_err = err;
  failures_left = count;
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int clock_gettime(clockid_t clock, struct timespec *ts) {
  static const auto real_clock_gettime = next_definition(&clock_gettime);
  if (fault::should_fail(fault::kClockGettime, __builtin_return_address(0))) {
    errno = EINVAL;
    return -1;
  }
  if (clock == CLOCK_MONOTONIC) {
    if (take_failure()) {
      errno = failure_err;
      return -1;
    }
    if (!clock_taken_over) return real_clock_gettime(clock, ts);
    std::lock_guard<std::mutex> lock(clock_mutex);
    std::deque<struct timespec> &readings = programmed_readings();
    if (!readings.empty() && pthread_equal(programmed_thread, pthread_self())) {
      *ts = readings.front();
      readings.pop_front();
      return 0;
    }
    if (clock_set) {
      *ts = clock_now;
      return 0;
    }
  }
  return real_clock_gettime(clock, ts);
}
