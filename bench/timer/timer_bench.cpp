// Timer benchmarks. Run them with zamto-alarmd listening on the built-in alarm path, so that the
// wake-up request before every timed wait is part of what is measured (see the README).
//
//   Lateness/N: time from a timer's expiry to its message's arrival in the receiving thread,
//     for N ms timers, median and 90th percentile in microseconds.
//   LatenessFloor/N: the same through the contract's mechanism alone (FloorTimerThread below):
//     the tracked node and message, a signal, the wake-up request, a timed wait on the monotonic
//     clock, and the record's hop through a FIFO, without a list or any checks.
//   StartCancel/N/P: one start plus one cancel with N timers pending, the new timer at position
//     P among them: 0 before all (a new head), 1 in the middle, 2 after all.
//   StartCancelFloor/N: what a start plus cancel costs without finding a place in the list: the
//     tracked node and message, the timer mutex taken twice, with N timers pending.
//   StartCancelHeadFloor/N: the same for a new head, which also signals the timer thread, which
//     then makes a wake-up request and waits again (FloorTimerThread).
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plain_fifo.h"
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

// A timer thread with nothing but what the contract makes it do, beside the library's own, on
// its own mutex and condition variable: while a deadline is set it asks the alarm service to
// wake the device by then and waits for it; at the deadline it releases the tracked node, and
// writes the record into the FIFO and releases it. A start sets the deadline and signals; a
// cancel takes it back without signalling, as the library's does.
class FloorTimerThread {
 public:
  FloorTimerThread() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
    char dir[] = "/tmp/zamto-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || !zamto_bench::open_plain_fifo(std::string(dir) + "/floor",
                                                                 &fifo_))
      abort();
    pthread_create(&thread_, nullptr, &FloorTimerThread::run, this);
  }

  // Starts the one timer this thread keeps; a deadline before the kept one is a new head.
  void start(const struct timespec &deadline, zamto_msg_s_type *msg) {
    auto *node = static_cast<zamto_timer_s_type *>(
        zamto_malloc(sizeof(zamto_timer_s_type), __FILE__, __LINE__));
    memset(node, 0, sizeof(*node));
    node->expiry = deadline;
    node->msg = msg;
    pthread_mutex_lock(&mutex_);
    node->next = head_;
    head_ = node;
    pthread_cond_signal(&cond_);
    pthread_mutex_unlock(&mutex_);
  }

  // Takes back the head that start() made, leaving the one before it.
  void cancel() {
    pthread_mutex_lock(&mutex_);
    zamto_timer_s_type *node = head_;
    head_ = node->next;
    pthread_mutex_unlock(&mutex_);
    zamto_msg_free(node->msg, __FILE__, __LINE__);
    zamto_free(node, __FILE__, __LINE__);
  }

  // The next record from the FIFO, read as the library's receive does: size word, then a
  // tracked block for the rest.
  void receive() {
    uint32 size = 0;
    if (read(fifo_.rd_fd, &size, sizeof(size)) != sizeof(size) || size > ZAMTO_MSG_MAX_SIZE)
      abort();
    auto *msg = static_cast<unsigned char *>(zamto_malloc(size, __FILE__, __LINE__));
    if (read(fifo_.rd_fd, msg + sizeof(size), size - sizeof(size)) !=
        static_cast<ssize_t>(size - sizeof(size)))
      abort();
    zamto_free(msg, __FILE__, __LINE__);
  }

 private:
  static void *run(void *self) {
    static_cast<FloorTimerThread *>(self)->loop();
    return nullptr;
  }

  void loop() {
    pthread_mutex_lock(&mutex_);
    for (;;) {
      if (head_ == nullptr) {
        pthread_cond_wait(&cond_, &mutex_);
        continue;
      }
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const struct timespec deadline = head_->expiry;
      const int64_t ns = static_cast<int64_t>(deadline.tv_sec - now.tv_sec) * kNsPerSec +
                         (deadline.tv_nsec - now.tv_nsec);
      if (ns <= 0) {
        fire();
        continue;
      }
      // Rounded to the nearest millisecond, as the library asks.
      (void)alarm_request_wakeup_interval(static_cast<int32>((ns + 500000) / 1000000));
      pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    }
  }

  // The head is due: its node goes, its record goes through the FIFO. Mutex held.
  void fire() {
    zamto_timer_s_type *node = head_;
    head_ = node->next;
    zamto_msg_s_type *msg = node->msg;
    zamto_free(node, __FILE__, __LINE__);
    if (write(fifo_.wr_fd, msg, msg->msg_size) != static_cast<ssize_t>(msg->msg_size)) abort();
    zamto_msg_free(msg, __FILE__, __LINE__);
  }

  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond_;
  pthread_t thread_;
  zamto_bench::PlainFifo fifo_;
  zamto_timer_s_type *head_ = nullptr;
};

// One for the whole program, like the library's timer thread; it outlives every benchmark.
FloorTimerThread &floor_timer_thread() {
  static FloorTimerThread *const thread = new FloorTimerThread;
  return *thread;
}

void LatenessFloor(benchmark::State &state) {
  start_library_once();
  FloorTimerThread &floor = floor_timer_thread();
  std::vector<double> lateness_us;
  for (auto _ : state) {
    const struct timespec expiry = monotonic_in_ms(state.range(0));
    floor.start(expiry, new_msg());
    floor.receive();
    lateness_us.push_back(micros_after(expiry));
  }
  report_lateness(state, lateness_us);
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

// The head floor with N timers pending in the library too, so that the tables are alike.
void StartCancelHeadFloor(benchmark::State &state) {
  start_library_once();
  PendingTimers pending(state.range(0));
  FloorTimerThread &floor = floor_timer_thread();
  floor.start(pending.at(0), new_msg());  // the floor's own pending head
  const struct timespec expiry = pending.at(-60 * 1000);
  for (auto _ : state) {
    floor.start(expiry, new_msg());
    floor.cancel();
  }
  floor.cancel();
}

void pending_counts(benchmark::internal::Benchmark *b) {
  b->ArgName("pending");
  for (int n : {10, 100, 1000, 10000, 100000}) b->Arg(n);
  b->Unit(benchmark::kNanosecond);
}

BENCHMARK(Lateness)->Arg(1)->Arg(10)->Iterations(300)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LatenessFloor)->Arg(1)->Arg(10)->Iterations(300)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StartCancel)
    ->ArgNames({"pending", "position"})
    ->ArgsProduct({{10, 100, 1000, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kNanosecond);
BENCHMARK(StartCancelFloor)->Apply(pending_counts);
BENCHMARK(StartCancelHeadFloor)->Apply(pending_counts);

}  // namespace

BENCHMARK_MAIN();
