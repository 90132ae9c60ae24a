// Queue benchmarks. Each exchange runs between this process and a forked peer, once through the
// library and once through plain FIFO framing (the baseline), in the same run:
//   PingPong: a record out on one queue, the peer sends it back on another.
//   Stream:   records one way, the peer acknowledging every few so that it keeps up.
//   ManySenders: 1 or 16 senders (4 processes x 4 threads) against one receiver, each run in a
//   fresh process of this program, reporting the receiver's records per second.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include <benchmark/benchmark.h>

#include "cpu_pinning.h"
#include "plain_fifo.h"
#include "queue_test_env.h"
#include "trace_watcher.h"
#include "traffic.h"
#include "zamto_os_api.h"
#include "zamto_platform.h"

namespace {

using zamto_bench::PlainFifo;
using zamto_test::kTestSrc;
using zamto_test::kTestType;

constexpr uint32 kOverhead = 40;
constexpr uint32 kStopSize = 44;  // a size no measured record has: the peer's cue to end
constexpr int kWindow = 8;        // records in flight in a stream: 8 x 4096 bytes fit a pipe
constexpr int kAckEvery = 4;

enum Way { kOut, kBack };

std::string bench_dir;
PlainFifo plain_fifos[2];
const uint32 kQueue[2] = {ZAMTO_MODULE_IMC, ZAMTO_MODULE_IPE};

struct Library {
  static bool send(Way way, uint32 size) {
    zamto_msg_s_type *msg =
        zamto_msg_alloc(kTestSrc, kQueue[way], kTestType, size - kOverhead, __FILE__, __LINE__);
    return zamto_msg_send(kQueue[way], msg) == 0;
  }
  static void *receive(Way way) { return zamto_msg_receive(kQueue[way]); }
  static bool forward(void *record, Way way) {
    return zamto_msg_send(kQueue[way], static_cast<zamto_msg_s_type *>(record)) == 0;
  }
  static void release(void *record) {
    zamto_msg_free(static_cast<zamto_msg_s_type *>(record), __FILE__, __LINE__);
  }
};

struct Plain {
  static bool send(Way way, uint32 size) {
    return zamto_bench::plain_send(plain_fifos[way], zamto_bench::plain_alloc(size));
  }
  static void *receive(Way way) { return zamto_bench::plain_receive(plain_fifos[way]); }
  static bool forward(void *record, Way way) {
    return zamto_bench::plain_send(plain_fifos[way], record);
  }
  static void release(void *record) { free(record); }
};

uint32 size_of(const void *record) {
  uint32 size;
  memcpy(&size, record, sizeof(size));
  return size;
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <typename T>
void BM_PingPong(benchmark::State &state) {
  const auto size = static_cast<uint32>(state.range(0));
  const pid_t peer = zamto_test::run_child([] {
    zamto_bench::pin_side(1);
    for (;;) {
      void *record = T::receive(kOut);
      if (record == nullptr) return 1;
      if (size_of(record) == kStopSize) {
        T::release(record);
        return 0;
      }
      if (!T::forward(record, kBack)) return 2;
    }
  });
  int64_t lost = 0;
  zamto_bench::pin_side(0);
  for (auto _ : state) {
    lost += !T::send(kOut, size);
    void *reply = T::receive(kBack);
    T::release(reply);
  }
  T::send(kOut, kStopSize);
  if (wait_for(peer) != 0 || lost != 0) state.SkipWithError("the exchange lost records");
  zamto_bench::unpin();
  state.SetItemsProcessed(state.iterations());
}

template <typename T>
void BM_Stream(benchmark::State &state) {
  const auto size = static_cast<uint32>(state.range(0));
  int acks[2];
  if (pipe(acks) != 0) return state.SkipWithError("pipe");
  const pid_t peer = zamto_test::run_child([&] {
    zamto_bench::pin_side(1);
    close(acks[0]);
    for (int received = 1;; ++received) {
      void *record = T::receive(kOut);
      if (record == nullptr) return 1;
      const bool stop = size_of(record) == kStopSize;
      T::release(record);
      if (stop) return 0;
      if (received % kAckEvery == 0 && write(acks[1], "a", 1) != 1) return 2;
    }
  });
  close(acks[1]);
  int in_flight = 0;
  int64_t lost = 0;
  char ack;
  zamto_bench::pin_side(0);
  for (auto _ : state) {
    if (in_flight >= kWindow) {
      if (read(acks[0], &ack, 1) != 1) {
        state.SkipWithError("the peer ended early");
        break;
      }
      in_flight -= kAckEvery;
    }
    lost += !T::send(kOut, size);
    ++in_flight;
  }
  while (!T::send(kOut, kStopSize)) usleep(100);
  // Closed only after the peer has ended: its last acknowledgements must find a reader.
  const int peer_status = wait_for(peer);
  close(acks[0]);
  if (peer_status != 0 || lost != 0) state.SkipWithError("the stream lost records");
  zamto_bench::unpin();
  state.SetItemsProcessed(state.iterations());
}

// One thread sends records into its own queue and receives each back: every event the tap has
// for a record, none of the waits an exchange has.
template <typename T>
void BM_Loopback(benchmark::State &state) {
  const auto size = static_cast<uint32>(state.range(0));
  int64_t lost = 0;
  for (auto _ : state) {
    lost += !T::send(kOut, size);
    T::release(T::receive(kOut));
  }
  if (lost != 0) state.SkipWithError("the loop lost records");
  state.SetItemsProcessed(state.iterations());
}

// The same exchange while a watcher reads every event of both ends, as zamto-msg monitor does:
// the trace tap's cost with someone watching (without, it is the exchange's own row).
template <void (*Exchange)(benchmark::State &)>
void BM_Watched(benchmark::State &state) {
  zamto_bench::TraceWatcher watcher;
  if (!watcher.watching()) return state.SkipWithError("no trace watcher");
  Exchange(state);
  watcher.stop();
  state.counters["events"] = static_cast<double>(watcher.events());
  state.counters["dropped"] = static_cast<double>(watcher.dropped());
}

// The same with four watchers at once, each reading every event, as four monitors would.
template <void (*Exchange)(benchmark::State &)>
void BM_WatchedByFour(benchmark::State &state) {
  std::array<zamto_bench::TraceWatcher, 4> watchers;
  for (const zamto_bench::TraceWatcher &w : watchers)
    if (!w.watching()) return state.SkipWithError("no trace watcher");
  Exchange(state);
  unsigned long long events = 0, dropped = 0;
  for (zamto_bench::TraceWatcher &w : watchers) {
    w.stop();
    events += w.events();
    dropped += w.dropped();
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["dropped"] = static_cast<double>(dropped);
}

// The trace tap's switch as the library tests it with nobody watching: the whole unwatched cost
// of the tap, four times per send and receive.
void BM_TraceSwitch(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(zamto_platform_trace_watched());
}

// Runs the many-senders exchange in a fresh process of this program: the library is started
// once per process, after the senders are forked.
void BM_ManySenders(benchmark::State &state) {
  const int senders = static_cast<int>(state.range(0));
  const int processes = senders >= 4 ? 4 : 1;
  const int threads = senders / processes;
  const auto payload = static_cast<uint32>(state.range(1));
  constexpr uint32 kTotal = 160000;
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (len <= 0) return state.SkipWithError("readlink");
  self[len] = '\0';
  const std::string command = std::string(self) + " --many-senders " + std::to_string(processes) +
                              " " + std::to_string(threads) + " " +
                              std::to_string(kTotal / senders) + " " + std::to_string(payload);
  double records = 0, seconds = 0, unaccounted = 0;
  for (auto _ : state) {
    FILE *run = popen(command.c_str(), "r");
    double received = 0, taken = 0, missing = 0;
    if (run == nullptr || fscanf(run, "%lf %lf %lf", &received, &taken, &missing) != 3) {
      if (run) pclose(run);
      return state.SkipWithError("the many-senders run failed");
    }
    pclose(run);
    state.SetIterationTime(taken);
    records += received;
    seconds += taken;
    unaccounted += missing;
  }
  state.counters["records_per_s"] = records / seconds;
  state.counters["unaccounted"] = unaccounted;
}

int run_many_senders_here(char **argv) {
  char dir[] = "/tmp/zamto-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  zamto_test::ManySendersPlan plan;
  plan.dir = dir;
  plan.processes = atoi(argv[0]);
  plan.threads = atoi(argv[1]);
  plan.per_thread = static_cast<uint32>(atoi(argv[2]));
  plan.payload_size = static_cast<uint32>(atoi(argv[3]));
  plan.resend_dropped = true;  // measure the receiver, not the drops
  const zamto_test::ManySendersResult result = zamto_test::run_many_senders(plan);
  printf("%llu %.9f %llu\n", static_cast<unsigned long long>(result.received),
         result.receive_seconds,
         static_cast<unsigned long long>(result.unaccounted + result.damaged));
  const std::string cleanup = std::string("rm -rf ") + dir;
  return system(cleanup.c_str()) == 0 && result.failed_children == 0 ? 0 : 1;
}

bool set_up_queues() {
  char dir[] = "/tmp/zamto-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  bench_dir = dir;
  // A queue layout of its own, so that the watched rows' monitor sees this run only and no
  // other process on the machine starts sending it events.
  setenv("ZAMTO_PIPE_PREFIX", (bench_dir + "/zamto_pipe_").c_str(), 1);
  zamto_test::start_library(bench_dir);
  return zamto_msg_queue_create(kQueue[kOut]) != -1 &&
         zamto_msg_queue_create(kQueue[kBack]) != -1 &&
         zamto_bench::open_plain_fifo(bench_dir + "/plain_out", &plain_fifos[kOut]) &&
         zamto_bench::open_plain_fifo(bench_dir + "/plain_back", &plain_fifos[kBack]);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_PingPong, Library)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_PingPong, Plain)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Stream, Library)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Stream, Plain)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Loopback, Library)->Arg(40);
BENCHMARK(BM_TraceSwitch);
BENCHMARK_TEMPLATE(BM_Watched, BM_PingPong<Library>)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Watched, BM_Stream<Library>)->Arg(40)->Arg(4096);
BENCHMARK_TEMPLATE(BM_WatchedByFour, BM_PingPong<Library>)->Arg(40);
BENCHMARK_TEMPLATE(BM_Watched, BM_Loopback<Library>)->Arg(40);
BENCHMARK(BM_ManySenders)
    ->ArgsProduct({{1, 16}, {zamto_test::kMinTrafficPayload, 1000}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "--many-senders") == 0) return run_many_senders_here(argv + 2);
  benchmark::Initialize(&argc, argv);
  if (!set_up_queues()) {
    fprintf(stderr, "could not set up the queues under /tmp\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string cleanup = "rm -rf " + bench_dir;
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
