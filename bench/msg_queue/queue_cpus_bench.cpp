// Queue benchmarks across CPUs, part of bench_msg_queue, each beside its floor in the same run.
// Both sides are threads of this process; the floor does what a send and a receive cannot do
// without: one write of the record under one mutex, two reads, and a tracked allocation and release
// on both sides.
//
//   Pinned/Library, Pinned/Floor: a sender pinned on one CPU, the receiver on another, at most
//     kWindow records in flight; time per send in the sender.
//   Senders/Library/N, Senders/Floor/N: N sender threads (not pinned) into one queue and one
//     receiver; the receiver's records per second and the senders' time per send. A send the
//     full pipe refuses is made again with a new record.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cpu_pinning.h"
#include "plain_fifo.h"
#include "zamto_os_api.h"

namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IWMM;  // one the other queue benchmarks leave alone
constexpr uint32 kPayload = 8;
constexpr uint32 kRecordSize = 32 + kPayload;
constexpr int kWindow = 8;
constexpr uint64_t kWatermark = 0;  // the floor's records carry no watermark check

// The floor's own FIFO and send mutex.
zamto_bench::PlainFifo floor_fifo;
pthread_mutex_t floor_mutex = PTHREAD_MUTEX_INITIALIZER;

double seconds_now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Library {
  static bool send() {
    zamto_msg_s_type *msg =
        zamto_msg_alloc(kQueue, kQueue, MSG_TYPE_IPE_RUN_PF, kPayload, __FILE__, __LINE__);
    return zamto_msg_send(kQueue, msg) == 0;
  }
  static bool receive() {
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    if (msg == nullptr) return false;
    zamto_msg_free(msg, __FILE__, __LINE__);
    return true;
  }
};

struct Floor {
  static bool send() {
    auto *msg = static_cast<zamto_msg_s_type *>(zamto_malloc(kRecordSize, __FILE__, __LINE__));
    memset(msg, 0, kRecordSize);
    msg->msg_size = kRecordSize;
    msg->payload_size = kPayload;
    msg->padding = kWatermark;
    pthread_mutex_lock(&floor_mutex);
    const bool whole =
        write(floor_fifo.wr_fd, msg, kRecordSize) == static_cast<ssize_t>(kRecordSize);
    pthread_mutex_unlock(&floor_mutex);
    zamto_free(msg, __FILE__, __LINE__);
    return whole;
  }
  static bool receive() {
    uint32 size = 0;
    if (read(floor_fifo.rd_fd, &size, sizeof(size)) != sizeof(size) || size != kRecordSize)
      return false;
    auto *msg = static_cast<zamto_msg_s_type *>(zamto_malloc(size, __FILE__, __LINE__));
    msg->msg_size = size;
    const bool whole = read(floor_fifo.rd_fd, reinterpret_cast<char *>(msg) + sizeof(size),
                            size - sizeof(size)) == static_cast<ssize_t>(size - sizeof(size));
    zamto_free(msg, __FILE__, __LINE__);
    return whole;
  }
};

// Creates this file's queue and the floor's FIFO beside the library's pipes, once, after the
// program has started the library. Refused sends log: the figures are about the sends.
bool set_up_once() {
  static const bool ready = [] {
    (void)zamto_bench::allowed_cpus();
    zamto_conf.DEBUG_LEVEL = 0;
    if (zamto_msg_queue_create(kQueue) != 0) return false;
    // The library's write descriptor, opened by a first send and drained at once.
    if (!Library::send() || !Library::receive()) return false;
    return zamto_bench::open_plain_fifo(std::string(zamto_conf.PIPE_NAME_PREFIX) + "floor",
                                        &floor_fifo);
  }();
  return ready;
}

template <typename T>
void BM_Pinned(benchmark::State &state) {
  if (!set_up_once()) return state.SkipWithError("could not set up the queue");
  if (zamto_bench::allowed_cpus().size() < 2) return state.SkipWithError("needs two CPUs");
  std::atomic<int64_t> in_flight{0};
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    zamto_bench::pin_side(1);
    for (;;) {
      while (in_flight.load(std::memory_order_acquire) == 0) {
        if (stop.load(std::memory_order_acquire)) return;
      }
      if (!T::receive()) abort();
      in_flight.fetch_sub(1, std::memory_order_release);
    }
  });
  zamto_bench::pin_side(0);
  int64_t refused = 0;
  for (auto _ : state) {
    while (in_flight.load(std::memory_order_acquire) >= kWindow) {
    }
    while (!T::send()) ++refused;
    in_flight.fetch_add(1, std::memory_order_release);
  }
  stop = true;
  receiver.join();
  zamto_bench::unpin();
  state.counters["refused"] = static_cast<double>(refused);
}

template <typename T>
void BM_Senders(benchmark::State &state) {
  if (!set_up_once()) return state.SkipWithError("could not set up the queue");
  const int senders = static_cast<int>(state.range(0));
  constexpr int64_t kTotal = 200000;
  const int64_t per_sender = kTotal / senders;
  double rate = 0, send_us = 0;
  int runs = 0;
  for (auto _ : state) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int64_t> refused{0};
    std::vector<double> sender_seconds(static_cast<size_t>(senders));
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
      threads.emplace_back([&, s] {
        ++ready;
        while (!go.load(std::memory_order_acquire)) {
        }
        const double start = seconds_now();
        for (int64_t i = 0; i < per_sender; ++i) {
          while (!T::send()) {
            refused.fetch_add(1, std::memory_order_relaxed);
            sched_yield();  // the pipe is full: let the receiver drain it
          }
        }
        sender_seconds[static_cast<size_t>(s)] = seconds_now() - start;
      });
    }
    while (ready.load() < senders) {
    }
    const double start = seconds_now();
    go = true;
    for (int64_t i = 0; i < per_sender * senders; ++i)
      if (!T::receive()) abort();
    const double taken = seconds_now() - start;
    for (std::thread &t : threads) t.join();
    state.SetIterationTime(taken);
    rate += static_cast<double>(per_sender * senders) / taken;
    double per_send = 0;
    for (double s : sender_seconds) per_send += s / static_cast<double>(per_sender);
    send_us += per_send / senders * 1e6;
    ++runs;
    state.counters["refused"] = static_cast<double>(refused.load());
  }
  state.counters["records_per_s"] = rate / runs;
  state.counters["send_us"] = send_us / runs;
}

// 1, 4 and 16 senders, each count three times over.
void sender_counts(benchmark::internal::Benchmark *b) {
  b->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Pinned, Library)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_Pinned, Floor)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK_TEMPLATE(BM_Senders, Library)->Apply(sender_counts);
BENCHMARK_TEMPLATE(BM_Senders, Floor)->Apply(sender_counts);
