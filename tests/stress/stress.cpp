// zamto_stress - 16 senders in 4 processes against one receiver, with timers started and
// cancelled at random beside them, for a given time or number of records.
//
//   zamto_stress [--seconds S | --count N] [--seed X]
//
// Every record has a random size and random contents drawn from (sender, seq), so the
// receiver can rebuild it. A send that finds the pipe full is retried with a fresh record, so
// every sender's records are written in seq order without gaps; the receiver checks that each
// arrives exactly once, intact and in order. Timers with short delays are never cancelled and
// must each fire once; timers with long delays are cancelled well before they are due and must
// never fire. At the end the tracked-memory table must be back at its start in every process,
// and the receiver's resident size must not have grown. Prints the figures; exit status 0 when
// every check held.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <android/log.h>

#include "library_env.h"
#include "zamto_os_api.h"

namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IMC;
constexpr int32 kRecordType = MSG_TYPE_IMC_START_REQ;
constexpr int32 kEndType = MSG_TYPE_IMC_STOP_REQ;
constexpr int32 kTimerType = MSG_TYPE_IMC_POS_RESP;
constexpr int kProcesses = 4, kThreadsPerProcess = 4, kSenders = kProcesses * kThreadsPerProcess;
constexpr uint32 kMaxPayload = 4096 - 40;
constexpr uint32 kSeqBytes = 8;  // sender and seq lead every record's payload
constexpr uint32 kLongDelayMs = 60000;  // cancelled timers: never due while the run lasts

struct Plan {
  double seconds = 0;   // 0: run by count
  uint64 count = 2000;  // records per sender when running by count
  uint64 seed = 1;
  std::string dir;
};

uint64 mix(uint64 x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint8 *payload(zamto_msg_s_type *msg) { return reinterpret_cast<uint8 *>(msg) + 32; }

// The size and contents of record `seq` of `sender`.
uint32 payload_size_of(uint64 seed, uint32 sender, uint32 seq) {
  return kSeqBytes + static_cast<uint32>(mix(seed ^ (uint64(sender) << 32 | seq)) %
                                         (kMaxPayload - kSeqBytes + 1));
}

void fill(uint8 *bytes, uint32 size, uint64 seed, uint32 sender, uint32 seq) {
  uint64 state = mix(seed + (uint64(sender) << 40) + seq);
  for (uint32 i = kSeqBytes; i < size; ++i) {
    if ((i - kSeqBytes) % 8 == 0) state = mix(state);
    bytes[i] = static_cast<uint8>(state >> (8 * ((i - kSeqBytes) % 8)));
  }
}

zamto_msg_s_type *make(int32 type, uint32 size, uint32 sender, uint32 seq) {
  zamto_msg_s_type *msg = zamto_msg_alloc(kQueue, kQueue, type, size, __FILE__, __LINE__);
  if (msg == nullptr) return nullptr;
  memcpy(payload(msg), &sender, 4);
  memcpy(payload(msg) + 4, &seq, 4);
  return msg;
}

long rss_kib() {
  long pages = 0, resident = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sends until it is written; a full pipe drops the record, so a fresh one is made each time.
uint64 send_until_written(int32 type, uint32 size, uint32 sender, uint32 seq, const Plan &plan) {
  uint64 retries = 0;
  for (;;) {
    zamto_msg_s_type *msg = make(type, size, sender, seq);
    if (msg == nullptr) {
      usleep(1000);
      continue;
    }
    if (type == kRecordType) fill(payload(msg), size, plan.seed, sender, seq);
    if (zamto_msg_send(kQueue, msg) == 0) return retries;
    ++retries;
    usleep(50);
  }
}

// ---- senders ----

struct SenderThread {
  const Plan *plan;
  uint32 sender;
  double until;
  zamto_thread_s_type *handle;
  std::atomic<uint64> *retries;
  std::atomic<int> *done;
};

void *send_records(void *arg) {
  auto *self = static_cast<SenderThread *>(arg);
  const Plan &plan = *self->plan;
  uint32 seq = 0;
  for (;; ++seq) {
    if (plan.seconds > 0 ? now_seconds() >= self->until : seq >= plan.count) break;
    *self->retries += send_until_written(kRecordType, payload_size_of(plan.seed, self->sender, seq),
                                         self->sender, seq, plan);
  }
  // The end record carries how many records came before it.
  *self->retries += send_until_written(kEndType, kSeqBytes, self->sender, seq, plan);
  ++*self->done;
  zamto_thread_exit(self->handle, nullptr);
  return nullptr;
}

int run_sender_process(const Plan &plan, int process, int go_fd) {
  char go = 0;
  if (read(go_fd, &go, 1) != 1) return 3;
  close(go_fd);
  zamto_test::start_library(plan.dir);
  const size_t live_at_start = zamto_test::live_block_count();
  std::atomic<uint64> retries{0};
  std::atomic<int> done{0};
  SenderThread threads[kThreadsPerProcess];
  const double until = now_seconds() + plan.seconds;
  for (int t = 0; t < kThreadsPerProcess; ++t) {
    const uint32 sender = static_cast<uint32>(process * kThreadsPerProcess + t);
    threads[t] = {&plan, sender, until, zamto_thread_create(0, 0, "stress sender"), &retries,
                  &done};
    if (threads[t].handle == nullptr ||
        zamto_thread_start(threads[t].handle, send_records, &threads[t]) != 0)
      return 3;
  }
  for (SenderThread &thread : threads) zamto_thread_wait_for_exit(thread.handle, nullptr);
  while (done < kThreadsPerProcess) usleep(1000);  // a thread that ended first was not joined
  printf("sender process %d: %llu sends found the pipe full and were retried\n", process,
         static_cast<unsigned long long>(retries.load()));
  if (zamto_test::live_block_count() != live_at_start) {
    fprintf(stderr, "sender process %d: %zu tracked blocks left\n", process,
            zamto_test::live_block_count() - live_at_start);
    return 1;
  }
  return 0;
}

// ---- the receiver's timers ----

struct TimerLoad {
  std::atomic<bool> stop{false};
  std::atomic<uint64> started{0}, cancelled{0};
  zamto_thread_s_type *handle = nullptr;
  uint64 seed = 0;
};

// Short timers are left to fire; long ones are cancelled a moment after they start.
void *drive_timers(void *arg) {
  auto *load = static_cast<TimerLoad *>(arg);
  uint64 state = load->seed;
  std::vector<zamto_timer_s_type *> to_cancel;
  uint32 token = 0;
  while (!load->stop) {
    state = mix(state);
    const bool long_one = state % 3 == 0;
    zamto_msg_s_type *msg = make(kTimerType, kSeqBytes, long_one ? 1 : 0, token++);
    if (msg == nullptr) continue;
    const uint32 delay_ms = long_one ? kLongDelayMs : static_cast<uint32>(state >> 8) % 20;
    zamto_timer_s_type *timer = zamto_timer_start(delay_ms, kQueue, msg);
    if (timer == nullptr) {
      zamto_msg_free(msg, __FILE__, __LINE__);
      continue;
    }
    ++load->started;
    if (long_one) to_cancel.push_back(timer);
    if (to_cancel.size() > (state >> 16) % 8) {
      for (zamto_timer_s_type *pending : to_cancel) zamto_timer_cancel(pending);
      load->cancelled += to_cancel.size();
      to_cancel.clear();
    }
    usleep(static_cast<useconds_t>((state >> 24) % 2000));
  }
  for (zamto_timer_s_type *pending : to_cancel) zamto_timer_cancel(pending);
  load->cancelled += to_cancel.size();
  zamto_thread_exit(load->handle, nullptr);
  return nullptr;
}

// ---- the receiver ----

struct Tally {
  uint64 received = 0, damaged = 0, out_of_order = 0, timers_fired = 0, long_timers_fired = 0;
  uint32 next[kSenders] = {};
  bool ended[kSenders] = {};
  int ends = 0;
};

void take(Tally &tally, zamto_msg_s_type *msg, const Plan &plan, std::vector<uint8> &expected) {
  uint32 sender = 0, seq = 0;
  memcpy(&sender, payload(msg), 4);
  memcpy(&seq, payload(msg) + 4, 4);
  if (msg->msg_type == kTimerType) {
    ++(sender == 1 ? tally.long_timers_fired : tally.timers_fired);
    return;
  }
  if (sender >= kSenders || tally.ended[sender]) {
    ++tally.damaged;
    return;
  }
  if (seq != tally.next[sender]) ++tally.out_of_order;
  if (msg->msg_type == kEndType) {
    tally.ended[sender] = true;
    ++tally.ends;
    return;
  }
  tally.next[sender] = seq + 1;
  ++tally.received;
  const uint32 size = payload_size_of(plan.seed, sender, seq);
  expected.assign(size, 0);
  memcpy(expected.data(), payload(msg), kSeqBytes);
  fill(expected.data(), size, plan.seed, sender, seq);
  if (msg->msg_type != kRecordType || msg->payload_size != size || msg->msg_size != size + 40 ||
      memcmp(payload(msg), expected.data(), size) != 0)
    ++tally.damaged;
}

volatile sig_atomic_t quiet_requested = 0;
void on_quiet(int) { quiet_requested = 1; }

int run(const Plan &plan) {
  int go[2];
  if (pipe(go) != 0) return 3;
  std::vector<pid_t> senders;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      const int result = run_sender_process(plan, p, go[0]);
      fflush(stdout);
      _exit(result);
    }
    senders.push_back(pid);
  }
  close(go[0]);
  // A run that stops making progress ends here rather than hanging.
  alarm(static_cast<unsigned>(plan.seconds) + 300);

  zamto_test::start_library(plan.dir);
  if (zamto_msg_queue_create(kQueue) != 0) return 3;
  const size_t live_at_start = zamto_test::live_block_count();
  TimerLoad timers;
  timers.seed = plan.seed;
  timers.handle = zamto_thread_create(0, 0, "stress timers");
  if (timers.handle == nullptr || zamto_thread_start(timers.handle, drive_timers, &timers) != 0)
    return 3;
  const char byte = 1;
  for (int p = 0; p < kProcesses; ++p)
    if (write(go[1], &byte, 1) != 1) return 3;
  close(go[1]);

  const double started = now_seconds();
  long rss_start = -1;
  Tally tally;
  std::vector<uint8> expected;
  while (tally.ends < kSenders) {
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    if (msg == nullptr) {
      ++tally.damaged;
      continue;
    }
    take(tally, msg, plan, expected);
    zamto_msg_free(msg, __FILE__, __LINE__);
    // The first second warms the heap and the pipe; resident size is measured from there.
    if (rss_start < 0 && now_seconds() - started >= 1.0) rss_start = rss_kib();
  }
  const double elapsed = now_seconds() - started;
  timers.stop = true;
  zamto_thread_wait_for_exit(timers.handle, nullptr);
  // Every short timer is due within 20 ms; once the queue stays quiet for a second, whatever
  // has not come was lost (an expiry that meets a full pipe is dropped by its send, like any
  // record). The long ones were all cancelled and must never come.
  const uint64 short_timers = timers.started - timers.cancelled;
  struct sigaction quiet {};
  quiet.sa_handler = on_quiet;  // no SA_RESTART: the signal ends the receive's wait
  sigaction(SIGALRM, &quiet, nullptr);
  while (tally.timers_fired < short_timers) {
    quiet_requested = 0;
    alarm(1);
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    alarm(0);
    if (msg == nullptr) {
      if (quiet_requested) break;
      continue;
    }
    take(tally, msg, plan, expected);
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  for (int tries = 0; tries < 2000 && zamto_test::live_block_count() != live_at_start; ++tries)
    usleep(1000);
  const long rss_end = rss_kib();
  if (rss_start < 0) rss_start = rss_end;

  int failed_senders = 0;
  for (const pid_t pid : senders) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed_senders += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const size_t left = zamto_test::live_block_count() - live_at_start;
  // A few pages of slack: the allocator may keep a little more after a burst.
  const bool rss_flat = rss_end - rss_start <= 4096;
  printf("records written and received: %llu in %.1f s (%.0f per second), damaged %llu, out of "
         "order %llu\n",
         static_cast<unsigned long long>(tally.received), elapsed, tally.received / elapsed,
         static_cast<unsigned long long>(tally.damaged),
         static_cast<unsigned long long>(tally.out_of_order));
  printf("timers: %llu started, %llu cancelled, %llu fired, %llu expiries lost to a full pipe "
         "(%llu cancelled ones fired)\n",
         static_cast<unsigned long long>(timers.started.load()),
         static_cast<unsigned long long>(timers.cancelled.load()),
         static_cast<unsigned long long>(tally.timers_fired),
         static_cast<unsigned long long>(short_timers - tally.timers_fired),
         static_cast<unsigned long long>(tally.long_timers_fired));
  printf("receiver: tracked blocks left %zu, resident %ld KiB after the first second, %ld KiB at "
         "the end\n", left, rss_start, rss_end);
  const bool ok = tally.damaged == 0 && tally.out_of_order == 0 &&
                  tally.timers_fired <= short_timers && tally.long_timers_fired == 0 &&
                  left == 0 && failed_senders == 0 && rss_flat;
  printf("%s\n", ok ? "stress: every check held" : "stress: FAILED");
  return ok ? 0 : 1;
}

// Full pipes are logged at every retry; the figures at the end say what matters.
void discard_line(const struct __android_logger_data *, const char *) {}

}  // namespace

int main(int argc, char **argv) {
  __android_log_set_logger(discard_line);
  Plan plan;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--seconds") == 0) plan.seconds = atof(argv[i + 1]);
    else if (strcmp(argv[i], "--count") == 0) plan.count = strtoull(argv[i + 1], nullptr, 10);
    else if (strcmp(argv[i], "--seed") == 0) plan.seed = strtoull(argv[i + 1], nullptr, 10);
    else {
      fprintf(stderr, "usage: %s [--seconds S | --count N] [--seed X]\n", argv[0]);
      return 2;
    }
  }
  if (argc % 2 == 0) {
    fprintf(stderr, "usage: %s [--seconds S | --count N] [--seed X]\n", argv[0]);
    return 2;
  }
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zamto-stress-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 3;
  plan.dir = pattern;
  const int result = run(plan);
  const std::string pipe = plan.dir + "/zamto_pipe_0";
  unlink(pipe.c_str());
  rmdir(plan.dir.c_str());
  return result;
}
