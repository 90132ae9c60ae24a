// zamto-demo-imc: the demo's controller, run by zamto-demo. A repeating timer paces
// MSG_TYPE_IPE_RUN_PF requests to IPE; IPE answers each with a position. A guard timer,
// cancelled and restarted with every request, declares the unanswered requests lost when IPE
// falls silent. The receive loop runs on a registered thread; at the end IMC collects IPE's
// leak count and prints the figures.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <vector>

#include "demo_protocol.h"
#include "stats.h"
#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace {

constexpr uint32 kSelf = ZAMTO_MODULE_IMC;
constexpr uint32 kPeer = ZAMTO_MODULE_IPE;

struct Options {
  uint32 count = 20;
  uint32 interval_ms = 50;
  uint32 guard_ms = 1000;
  uint32 wait_ms = 10000;  // for IPE's queue to appear
};

struct Run {
  Options options;
  struct timespec first_tick_base {};
  zamto_thread_s_type *receiver = nullptr;
  uint32 ticks_started = 0;
  uint32 ticks_handled = 0;
  zamto_timer_s_type *guard = nullptr;
  uint32 guard_generation = 0;
  std::map<uint32, int64_t> outstanding;  // request number -> sent at, ns
  uint32 exchanges = 0;
  uint32 lost = 0;
  bool ipe_reported = false;
  uint32 ipe_leaked = 0;
  std::vector<int64_t> rtt_us;
  std::vector<int64_t> timer_late_us;
};

int64_t now_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct timespec timespec_of(int64_t ns) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  return t;
}

int64_t ns_of(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t tick_due_ns(const Run &run, uint32 seq) {
  return ns_of(run.first_tick_base) + static_cast<int64_t>(seq) * run.options.interval_ms * 1000000;
}

// Ticks are absolute, so a late expiry does not push the later ones back.
void start_tick(Run *run) {
  const uint32 seq = ++run->ticks_started;
  const demo::TimerTick tick{seq};
  zamto_msg_s_type *msg = demo::make_message(kSelf, kSelf, demo::kTick, &tick, __FILE__, __LINE__);
  const struct timespec due = timespec_of(tick_due_ns(*run, seq));
  if (msg == nullptr || zamto_abs_timer_start(&due, kSelf, msg) == nullptr) {
    zamto_msg_free(msg, __FILE__, __LINE__);
    printf("IMC: tick #%u could not be started\n", seq);
    exit(1);
  }
}

// Callers cancel before they start any other timer: a guard that has already fired is then
// reported as not found, and its address cannot belong to a newer timer yet.
void cancel_guard(Run *run) {
  if (run->guard == nullptr) return;
  zamto_timer_cancel(run->guard);
  run->guard = nullptr;
}

void restart_guard(Run *run) {
  cancel_guard(run);
  const demo::TimerTick generation{++run->guard_generation};
  zamto_msg_s_type *msg =
      demo::make_message(kSelf, kSelf, demo::kGuard, &generation, __FILE__, __LINE__);
  if (msg != nullptr) run->guard = zamto_timer_start(run->options.guard_ms, kSelf, msg);
  if (run->guard == nullptr) zamto_msg_free(msg, __FILE__, __LINE__);
}

bool requests_done(const Run &run) {
  return run.ticks_handled == run.options.count && run.outstanding.empty();
}

bool shows_progress(const Run &run, uint32 seq) {
  return seq <= 3 || seq == run.options.count || seq % 100 == 0;
}

void on_tick(Run *run, zamto_msg_s_type *msg, int64_t received_ns) {
  demo::TimerTick tick;
  if (!demo::read_payload(msg, &tick)) return;
  ++run->ticks_handled;
  run->timer_late_us.push_back((received_ns - tick_due_ns(*run, tick.number)) / 1000);
  restart_guard(run);
  if (run->ticks_started < run->options.count) start_tick(run);

  const demo::RunPfRequest request{tick.number};
  run->outstanding[tick.number] = now_ns();
  if (demo::send_message(kSelf, kPeer, demo::kRunPf, &request, __FILE__, __LINE__) != 0) {
    // Left outstanding: the guard counts it lost.
    printf("IMC: request #%u could not be sent\n", tick.number);
  }
}

void on_position(Run *run, zamto_msg_s_type *msg, int64_t received_ns) {
  demo::PositionReport pos{};
  if (msg->payload_size < sizeof(pos.seq)) {
    printf("IMC: position without a request number, ignored\n");
    return;
  }
  // A hand-made answer (zamto-msg send) may carry only the number.
  memcpy(&pos, demo::payload_of(msg), std::min<size_t>(msg->payload_size, sizeof(pos)));
  const auto sent = run->outstanding.find(pos.seq);
  if (sent == run->outstanding.end()) {
    printf("IMC: answer #%u matches no open request, ignored\n", pos.seq);
    return;
  }
  const int64_t rtt_us = (received_ns - sent->second) / 1000;
  run->outstanding.erase(sent);
  run->rtt_us.push_back(rtt_us);
  ++run->exchanges;
  if (shows_progress(*run, pos.seq)) {
    printf("IMC: #%u at %.7f, %.7f floor %d within %.1f m, round trip %lld us\n", pos.seq,
           pos.lat_e7 / 1e7, pos.lon_e7 / 1e7, pos.floor, pos.accuracy_cm / 100.0,
           static_cast<long long>(rtt_us));
  }
  if (requests_done(*run)) cancel_guard(run);
}

// True when msg is the expiry of the guard now pending, which is then gone; false for a guard
// cancelled or restarted after it had fired.
bool guard_fired(Run *run, zamto_msg_s_type *msg) {
  demo::TimerTick generation;
  if (!demo::read_payload(msg, &generation) || run->guard == nullptr ||
      generation.number != run->guard_generation) {
    return false;
  }
  run->guard = nullptr;
  return true;
}

void on_guard(Run *run, zamto_msg_s_type *msg) {
  if (!guard_fired(run, msg)) return;
  printf("IMC: no answer within %u ms: %zu requests lost\n", run->options.guard_ms,
         run->outstanding.size());
  run->lost += static_cast<uint32>(run->outstanding.size());
  run->outstanding.clear();
}

// Waits for IPE's leak count, at most one guard time.
void collect_ipe_leaks(Run *run) {
  if (demo::send_message<demo::RunPfRequest>(kSelf, kPeer, demo::kRunEnd, nullptr, __FILE__,
                                             __LINE__) != 0) {
    printf("IMC: IPE is gone, no leak report from it\n");
    return;
  }
  restart_guard(run);
  while (run->guard != nullptr) {
    zamto_msg_s_type *msg = zamto_msg_receive(kSelf);
    if (msg == nullptr) continue;
    demo::LeakReport report;
    if (msg->msg_type == demo::kLeakReport && demo::read_payload(msg, &report)) {
      run->ipe_reported = true;
      run->ipe_leaked = report.leaked_blocks;
      cancel_guard(run);
    } else if (msg->msg_type == demo::kGuard) {
      guard_fired(run, msg);
    }
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  if (!run->ipe_reported) printf("IMC: IPE sent no leak report\n");
}

void *receive_loop(void *arg) {
  Run *run = static_cast<Run *>(arg);
  run->first_tick_base = timespec_of(now_ns());
  start_tick(run);
  while (!requests_done(*run)) {
    zamto_msg_s_type *msg = zamto_msg_receive(kSelf);
    const int64_t received_ns = now_ns();
    if (msg == nullptr) {
      printf("IMC: a record was refused (see the log), listening on\n");
      continue;
    }
    switch (msg->msg_type) {
      case demo::kTick: on_tick(run, msg, received_ns); break;
      case demo::kPosition: on_position(run, msg, received_ns); break;
      case demo::kGuard: on_guard(run, msg); break;
      default: printf("IMC: ignored %s\n", zamto_get_msg_name(msg->msg_type)); break;
    }
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  collect_ipe_leaks(run);
  zamto_thread_exit(run->receiver, nullptr);
  return nullptr;
}

// Announces the run until IPE's queue takes it: IPE may still be starting.
bool reach_ipe(const Options &options) {
  const int64_t give_up = now_ns() + static_cast<int64_t>(options.wait_ms) * 1000000;
  while (demo::send_message<demo::RunPfRequest>(kSelf, kPeer, demo::kRunStart, nullptr,
                                                __FILE__, __LINE__) != 0) {
    if (now_ns() > give_up) return false;
    zamto_thread_sleep_msecs(50);
  }
  return true;
}

void print_summary(const Run &run, uint32 imc_leaked) {
  const uint32 leaked = imc_leaked + run.ipe_leaked;
  const int64_t rtt_median = demo::percentile(run.rtt_us, 500);
  const int64_t rtt_p99 = demo::percentile(run.rtt_us, 990);
  const int64_t late_median = demo::percentile(run.timer_late_us, 500);
  printf("IMC: %u of %u requests answered, %u lost\n", run.exchanges, run.options.count, run.lost);
  printf("IMC: round trip median %lld us, 99th percentile %lld us\n",
         static_cast<long long>(rtt_median), static_cast<long long>(rtt_p99));
  printf("IMC: timer expiries late by %lld us (median)\n", static_cast<long long>(late_median));
  if (run.ipe_reported)
    printf("IMC: leaked blocks: IMC %u, IPE %u\n", imc_leaked, run.ipe_leaked);
  else
    printf("IMC: leaked blocks: IMC %u, IPE unknown\n", imc_leaked);
  printf("summary: exchanges=%u lost=%u leaked_blocks=%u rtt_median_us=%lld rtt_p99_us=%lld "
         "timer_late_median_us=%lld\n",
         run.exchanges, run.lost, leaked, static_cast<long long>(rtt_median),
         static_cast<long long>(rtt_p99), static_cast<long long>(late_median));
}

// IMC is what zamto-demo runs in front, so its command line is zamto-demo's.
constexpr zamto_tool::Tool kTool = {
    "zamto-demo",
    "Usage: zamto-demo [--count N] [--interval-ms MS] [--guard-ms MS] [--wait-ms MS]\n"
    "Runs the demo's two modules: IPE in the background, then IMC, which sends N requests to\n"
    "IPE and prints the run's figures.\n"
    "\n"
    "  --count N           requests to send (default 20)\n"
    "  --interval-ms MS    one request every MS milliseconds (default 50)\n"
    "  --guard-ms MS       requests unanswered for MS milliseconds count as lost (default 1000)\n"
    "  --wait-ms MS        how long IPE may take to come up (default 10000)\n"
    "  --check-options     check the options and exit (zamto-demo does, before it starts IPE)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "The last line is\n"
    "  summary: exchanges=N lost=L leaked_blocks=K rtt_median_us=X rtt_p99_us=Y "
    "timer_late_median_us=Z\n"
    "Exit status: 0 every request answered and nothing leaked, 1 otherwise, 2 wrong usage.\n"};

// Reads the options into *options; false when the program should end now with *status (help,
// version, a usage error, or --check-options).
bool parse_options(int argc, char **argv, Options *options, int *status) {
  struct Flag {
    const char *name;
    uint32 *value;
  } flags[] = {{"--count", &options->count},
               {"--interval-ms", &options->interval_ms},
               {"--guard-ms", &options->guard_ms},
               {"--wait-ms", &options->wait_ms}};
  bool check_only = false;
  zamto_tool::CommandLine cli(kTool, argc, argv);
  while (cli.next()) {
    const Flag *flag = nullptr;
    for (const Flag &f : flags)
      if (cli.is(f.name)) flag = &f;
    long value = 0;
    if (!cli.is_option())
      cli.usage_error("unexpected argument %s", cli.arg());
    else if (cli.is("--check-options"))
      check_only = true;
    else if (flag == nullptr)
      cli.unknown_option();
    else if (cli.long_value(1, 1000000, &value))
      *flag->value = static_cast<uint32>(value);
  }
  *status = cli.exit_status();
  return !cli.finished() && !check_only;
}

}  // namespace

int main(int argc, char **argv) {
  Run run;
  int status = 0;
  if (!parse_options(argc, argv, &run.options, &status)) return status;
  if (!demo::start_module(kSelf, "IMC")) return 1;
  printf("IMC: queue ready, looking for IPE\n");
  if (!reach_ipe(run.options)) {
    printf("IMC: IPE's queue did not appear within %u ms\n", run.options.wait_ms);
    return 1;
  }
  printf("IMC: IPE is up: %u requests, one every %u ms, guard %u ms\n", run.options.count,
         run.options.interval_ms, run.options.guard_ms);

  run.receiver = zamto_thread_create(0, 0, "imc_receive");
  if (run.receiver == nullptr || zamto_thread_start(run.receiver, receive_loop, &run) != 0) {
    printf("IMC: the receive thread did not start\n");
    return 1;
  }
  // 22 means the thread had already ended; the registry's lock orders its writes before ours.
  zamto_thread_wait_for_exit(run.receiver, nullptr);

  const uint32 imc_leaked = demo::live_tracked_blocks();
  zamto_show_leak();
  printf("IMC: leak report: %u blocks live\n", imc_leaked);
  print_summary(run, imc_leaked);
  const bool clean = run.lost == 0 && run.ipe_reported && imc_leaked + run.ipe_leaked == 0;
  return clean ? 0 : 1;
}
