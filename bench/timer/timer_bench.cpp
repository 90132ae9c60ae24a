// Timer benchmarks. Run them with zamto-alarmd listening on the built-in alarm path, so that the
// wake-up request before every timed wait is part of what is measured (see the README).
//
//   Lateness/N: time from a timer's expiry to its message's arrival in the receiving thread,
//     for N ms timers, median and 90th percentile in microseconds.
//   CondTimedwaitBaseline/N: a bare pthread_cond_timedwait on the monotonic clock to the same
//     kind of deadline, in the same run: how late the platform itself wakes.
//   StartCancel/N/P: one start plus one cancel with N timers pending, the new timer at position
//     P among them: 0 before all (a new head), 1 in the middle, 2 after all.
//   StartCancelFloor/N: what a start plus cancel costs without finding a place in the list: the
//     tracked node and message, the timer mutex taken twice, with N timers pending.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zamto_os_api.h"

namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IPE;
constexpr long kNsPerSec = 1000000000L;

// Starts the library once, with the queue's pipe in a folder of the run's own.
void start_library_once() {
  static const bool started = [] {
    zamto_common_init();
    // Thousands of pending timers overfill the table, and without an alarm service every
    // wake-up request fails: keep their lines, written for every block and wait, out of the
    // figures.
    zamto_conf.DEBUG_LEVEL = 0;
    char dir[] = "/tmp/zamto-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/zamto_pipe_",
             dir);
    if (zamto_msg_queue_create(kQueue) != 0) abort();
    return true;
  }();
  (void)started;
}

struct timespec monotonic_in_ms(int64_t ms) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const int64_t ns = t.tv_nsec + ms * 1000000;
  t.tv_sec += static_cast<time_t>(ns / kNsPerSec);
  t.tv_nsec = static_cast<long>(ns % kNsPerSec);
  return t;
}

double micros_after(const struct timespec &deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - deadline.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec - deadline.tv_nsec) / 1e3;
}

void report_lateness(benchmark::State &state, std::vector<double> &lateness_us) {
  std::sort(lateness_us.begin(), lateness_us.end());
  if (lateness_us.empty()) return;
  state.counters["median_us"] = lateness_us[lateness_us.size() / 2];
  state.counters["p90_us"] = lateness_us[lateness_us.size() * 9 / 10];
  state.counters["max_us"] = lateness_us.back();
}

zamto_msg_s_type *new_msg() {
  return zamto_msg_alloc(kQueue, kQueue, MSG_TYPE_IPE_RUN_PF, 0, __FILE__, __LINE__);
}

void Lateness(benchmark::State &state) {
  start_library_once();
  std::vector<double> lateness_us;
  for (auto _ : state) {
    const struct timespec expiry = monotonic_in_ms(state.range(0));
    if (zamto_abs_timer_start(&expiry, kQueue, new_msg()) == nullptr) abort();
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    lateness_us.push_back(micros_after(expiry));
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  report_lateness(state, lateness_us);
}

void CondTimedwaitBaseline(benchmark::State &state) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_t cond;
  pthread_cond_init(&cond, &attr);
  pthread_condattr_destroy(&attr);
  std::vector<double> lateness_us;
  for (auto _ : state) {
    const struct timespec deadline = monotonic_in_ms(state.range(0));
    pthread_mutex_lock(&mutex);
    while (pthread_cond_timedwait(&cond, &mutex, &deadline) == 0) {
    }
    pthread_mutex_unlock(&mutex);
    lateness_us.push_back(micros_after(deadline));
  }
  report_lateness(state, lateness_us);
  pthread_cond_destroy(&cond);
}

// N pending timers, 1 ms apart, an hour ahead; kept for the whole run of one benchmark.
class PendingTimers {
 public:
  explicit PendingTimers(int64_t count) : base_(monotonic_in_ms(kAheadMs)) {
    for (int64_t i = 0; i < count; ++i) {
      const struct timespec expiry = at(i);
      timers_.push_back(zamto_abs_timer_start(&expiry, kQueue, new_msg()));
    }
  }
  ~PendingTimers() {
    for (zamto_timer_s_type *timer : timers_) zamto_timer_cancel(timer);
  }
  // The first pending expiry + ms.
  struct timespec at(int64_t ms) const {
    struct timespec t = base_;
    const int64_t ns = t.tv_nsec + (ms % 1000 + 1000) % 1000 * 1000000;
    t.tv_sec += static_cast<time_t>((ms - (ms % 1000 + 1000) % 1000) / 1000 + ns / kNsPerSec);
    t.tv_nsec = static_cast<long>(ns % kNsPerSec);
    return t;
  }
  static constexpr int64_t kAheadMs = 3600 * 1000;

 private:
  struct timespec base_;
  std::vector<zamto_timer_s_type *> timers_;
};

void StartCancel(benchmark::State &state) {
  start_library_once();
  const int64_t count = state.range(0);
  PendingTimers pending(count);
  const int64_t offsets[] = {-60 * 1000, count / 2, PendingTimers::kAheadMs};
  // The middle one shares its expiry with a pending timer, so it goes after it.
  const struct timespec expiry = pending.at(offsets[state.range(1)]);
  for (auto _ : state) {
    zamto_timer_s_type *timer = zamto_abs_timer_start(&expiry, kQueue, new_msg());
    zamto_timer_cancel(timer);
  }
}

void StartCancelFloor(benchmark::State &state) {
  start_library_once();
  PendingTimers pending(state.range(0));
  for (auto _ : state) {
    zamto_msg_s_type *msg = new_msg();
    auto *node = static_cast<zamto_timer_s_type *>(
        zamto_malloc(sizeof(zamto_timer_s_type), __FILE__, __LINE__));
    memset(node, 0, sizeof(*node));
    node->msg = msg;
    pthread_mutex_lock(&zamto_os_data.timer_mutex);
    benchmark::DoNotOptimize(zamto_os_data.timer_list);
    pthread_mutex_unlock(&zamto_os_data.timer_mutex);
    pthread_mutex_lock(&zamto_os_data.timer_mutex);
    benchmark::DoNotOptimize(zamto_os_data.timer_list);
    pthread_mutex_unlock(&zamto_os_data.timer_mutex);
    zamto_msg_free(node->msg, __FILE__, __LINE__);
    zamto_free(node, __FILE__, __LINE__);
  }
}

BENCHMARK(Lateness)->Arg(1)->Arg(10)->Iterations(300)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CondTimedwaitBaseline)->Arg(1)->Arg(10)->Iterations(300)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartCancel)
    ->ArgNames({"pending", "position"})
    ->ArgsProduct({{10, 100, 1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kNanosecond);
BENCHMARK(StartCancelFloor)
    ->ArgName("pending")
    ->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
