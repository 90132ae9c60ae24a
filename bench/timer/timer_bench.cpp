// Timer benchmarks. Run them with zamto-alarmd listening on the built-in alarm path, so that the
// wake-up request before every timed wait is part of what is measured (see the README).
//
//   Lateness/N: time from a timer's expiry to its message's arrival in the receiving thread,
//     for N ms timers, median and 90th percentile in microseconds.
//   CondTimedwaitBaseline/N: a bare pthread_cond_timedwait on the monotonic clock to the same
//     kind of deadline, in the same run: how late the platform itself wakes.
//   StartCancel/N: one start plus one cancel with N timers pending; the new timer expires after
//     all of them, so both walk the whole list.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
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
    // 1,000 pending timers are 2,000 tracked blocks: keep the full table's warnings, written
    // for every block, out of the figures.
    zamto_conf.DEBUG_LEVEL = 1;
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

void StartCancel(benchmark::State &state) {
  start_library_once();
  const int64_t pending_count = state.range(0);
  std::vector<zamto_timer_s_type *> pending;
  for (int64_t i = 0; i < pending_count; ++i) {
    const struct timespec expiry = monotonic_in_ms(3600 * 1000 + i);
    pending.push_back(zamto_abs_timer_start(&expiry, kQueue, new_msg()));
  }
  const struct timespec last = monotonic_in_ms(2 * 3600 * 1000);
  for (auto _ : state) {
    zamto_timer_s_type *timer = zamto_abs_timer_start(&last, kQueue, new_msg());
    zamto_timer_cancel(timer);
  }
  for (zamto_timer_s_type *timer : pending) zamto_timer_cancel(timer);
}

BENCHMARK(Lateness)->Arg(1)->Arg(10)->Iterations(300)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CondTimedwaitBaseline)->Arg(1)->Arg(10)->Iterations(300)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartCancel)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
