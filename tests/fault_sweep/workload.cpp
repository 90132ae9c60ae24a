// The fault sweep's workload: one run of the library with one platform call failed.
//
//   fault_sweep_workload DIR FUNCTION N      (N = 0 only counts the calls)
//
// Start-up with a configuration file from DIR, the own queue, an exchange with a peer process
// (forked before start-up, never armed) that echoes every record, timers started and cancelled,
// a registered thread and the JSON builders. Then, with the failure disarmed, the library must
// still work, and nothing may be left behind: no tracked block, no descriptor beyond the
// queue's. Prints "calls=C fired=F" and exits 0 when every check held; 1 with the failures
// on stderr otherwise.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fault_arms.h"
#include "file_standins.h"
#include "library_env.h"
#include "log_capture.h"
#include "standin.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace {

constexpr uint32 kOwnQueue = ZAMTO_MODULE_IMC;
constexpr uint32 kPeerQueue = ZAMTO_MODULE_IPE;
constexpr int32 kEcho = 301, kEnd = 302, kTimerFired = 303, kCheck = 304;
constexpr int kRecords = 6;
constexpr char kPassword[] = "sweep-secret";  // the configuration file's SSID_PWD
constexpr unsigned kReceiveBound = 2;  // seconds a receive may wait before it counts as lost

std::vector<std::string> check_failures;

void expect(bool condition, const std::string &what) {
  if (!condition) check_failures.push_back(what);
}

// The payload of record `seq`: its number, then a pattern of its own, 0 to 250 bytes long.
std::vector<uint8_t> payload_of(uint32 seq) {
  std::vector<uint8_t> bytes(4 + (seq * 47) % 247);
  memcpy(bytes.data(), &seq, 4);
  for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seq * 31 + i);
  return bytes;
}

uint8_t *payload(zamto_msg_s_type *msg) { return reinterpret_cast<uint8_t *>(msg) + 32; }

zamto_msg_s_type *record(uint32 src, uint32 dst, int32 type, const std::vector<uint8_t> &body) {
  zamto_msg_s_type *msg =
      zamto_msg_alloc(src, dst, type, static_cast<uint32>(body.size()), __FILE__, __LINE__);
  if (msg != nullptr && !body.empty()) memcpy(payload(msg), body.data(), body.size());
  return msg;
}

bool intact(zamto_msg_s_type *msg, const std::vector<uint8_t> &body) {
  return msg->payload_size == body.size() && msg->msg_size == body.size() + 40 &&
         memcmp(payload(msg), body.data(), body.size()) == 0;
}

void set_prefix(const std::string &dir) {
  snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/zamto_pipe_",
           dir.c_str());
}

// ---- the peer: echoes every record back, and answers the alarm requests ----

void serve_alarm(int listener) {
  for (;;) {
    const int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) continue;
    char buf[64];
    while (::read(conn, buf, sizeof(buf)) > 0) {
    }
    ::close(conn);
  }
}

void discard_line(const struct __android_logger_data *, const char *) {}

int run_peer(const std::string &dir, int ready_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  __android_log_set_logger(discard_line);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/alarm.sock", dir.c_str());
  unlink(addr.sun_path);
  if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
      listen(listener, 16) != 0)
    return 3;
  std::thread(serve_alarm, listener).detach();

  zamto_test::start_library(dir, 0);
  if (zamto_msg_queue_create(kPeerQueue) != 0) return 3;
  const char ready = 1;
  if (::write(ready_fd, &ready, 1) != 1) return 3;
  ::close(ready_fd);
  for (;;) {
    zamto_msg_s_type *msg = zamto_msg_receive(kPeerQueue);
    if (msg == nullptr) continue;
    const int32 type = msg->msg_type;
    const std::vector<uint8_t> body(payload(msg), payload(msg) + msg->payload_size);
    zamto_msg_free(msg, __FILE__, __LINE__);
    zamto_msg_s_type *echo = record(kPeerQueue, kOwnQueue, type, body);
    if (echo != nullptr) zamto_msg_send(kOwnQueue, echo);
    if (type == kEnd) return 0;
  }
}

// ---- the run under test ----

volatile sig_atomic_t alarm_rang = 0;
void on_alarm(int) { alarm_rang = 1; }

// A receive that gives up after kReceiveBound seconds (the signal interrupts its wait).
zamto_msg_s_type *receive_bounded(bool &timed_out) {
  alarm_rang = 0;
  alarm(kReceiveBound);
  zamto_msg_s_type *msg = zamto_msg_receive(kOwnQueue);
  alarm(0);
  timed_out = msg == nullptr && alarm_rang != 0;
  return msg;
}

void *thread_body(void *arg) {
  auto *handle = static_cast<zamto_thread_s_type *>(arg);
  const char *texts[] = {"a", "b"};
  const zamto_json_list_s_type list{2, const_cast<char **>(texts)};
  char *json = zamto_convert_str_array_to_json_array(&list);
  const bool right = json == nullptr || strcmp(json, "[\"a\",\"b\"]") == 0;
  zamto_free(json, __FILE__, __LINE__);
  zamto_thread_exit(handle, reinterpret_cast<void *>(right ? 7 : 8));
  return nullptr;
}

// A registered thread's whole life; false when it ran and came back wrong.
void run_registered_thread(bool must_start) {
  zamto_thread_s_type *handle = zamto_thread_create(0, 0, "sweep");
  expect(handle != nullptr, "thread table refused a reservation");
  if (handle == nullptr) return;
  const int32 started = zamto_thread_start(handle, thread_body, handle);
  if (started != 0) {
    expect(!must_start, "registered thread did not start");
    expect(started == EAGAIN, "thread start failed with another error than the platform's");
    expect(handle->in_use == 0, "failed thread start left its entry in use");
    return;
  }
  void *value = nullptr;
  const int32 waited = zamto_thread_wait_for_exit(handle, &value);
  // The thread may have ended before the wait: then the wait finds the entry free.
  expect(waited == 0 || waited == 22, "wait for exit failed");
  expect(waited != 0 || value == reinterpret_cast<void *>(7), "thread returned a wrong value");
}

void check_json(bool must_build) {
  const char *keys[] = {"id", "pos", "list"};
  const char *values[] = {"7", "{\"x\":1}", "[1,2]"};
  const zamto_json_pairs_s_type pairs{3, const_cast<char **>(keys), const_cast<char **>(values)};
  char *json = zamto_convert_to_json_string(&pairs);
  expect(json != nullptr || !must_build, "JSON builder returned null");
  if (json != nullptr)
    expect(strcmp(json, "{\"id\":\"7\",\"pos\":{\"x\":1},\"list\":[1,2]}") == 0,
           std::string("JSON text wrong: ") + json);
  zamto_free(json, __FILE__, __LINE__);
}

// Every descriptor of a queue's pipe: the exported ends and the receive's private one.
size_t queue_descriptors() {
  std::set<std::pair<dev_t, ino_t>> pipes;
  for (int i = 0; i < ZAMTO_MSG_QUEUE_COUNT; ++i)
    for (int fd : {zamto_os_data.msg_queue_rd_fd[i], zamto_os_data.msg_queue_wr_fd[i]}) {
      struct stat st;
      if (fd != -1 && fstat(fd, &st) == 0) pipes.insert({st.st_dev, st.st_ino});
    }
  size_t open = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    open += fstat(fd, &st) == 0 && pipes.count({st.st_dev, st.st_ino}) != 0;
  }
  return open;
}

bool timer_thread_running() { return zamto_os_data.timer_thread_id != pthread_t{}; }

// What an injected failure of each function must leave in the log (ERROR lines, written at
// every debug level from 1); an empty list: the failure is absorbed or logged only in debug.
const std::map<std::string, std::vector<std::string>> kEvidence = {
    {"malloc", {"ZAMTO OS: memory allocation failed \n"}},
    {"open",
     {"failed to change mode", "chown for pipe failed", "open pipe for read failed",
      "open pipe for write failed", "silent ignore",
      "no non-blocking read end", "returned error = 13"}},
    // Each check of what an open found, or of what a path names.
    {"fstat",
     {"failed to change mode", "chown for pipe failed", "open pipe for read failed", "open pipe for write failed", "silent ignore",
      "no non-blocking read end", "returned error = 5", "made anew"}},
    {"write", {"msg write failed"}},
    {"mkfifo", {"failed to create pipe"}},
    {"chmod", {"failed to change mode"}},
    {"fchownat", {"chown for pipe failed"}},
    {"getgrnam", {"getgrnam for gps failed"}},
    {"socket", {"socket failed"}},
    {"connect", {"connect failed"}},
    {"send", {"Error sending"}},
    {"pthread_create",
     {"pthread_create returned error = 11", "zamto_timer_module_init returned 11"}},
    {"pthread_cond_init", {"zamto_timer_module_init returned 11"}},
    {"pthread_condattr_setclock", {"zamto_timer_module_init returned 22"}},
    {"fdopen", {"returned error = 12"}},
};

void check_evidence(const std::string &function, const fault::Arm &armed,
                    const zamto_test::LogCapture &log) {
  // A creation's probe for a reader elsewhere of the pipe it replaces: failed, it only loses
  // the warning it could have given.
  if (function == "open" &&
      armed.failed_argument() == (O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC))
    return;
  const auto found = kEvidence.find(function);
  if (found == kEvidence.end()) return;
  bool seen = false;
  for (const std::string &part : found->second) seen = seen || log.any_contains(part);
  expect(seen, "no log line reports the failed " + function);
}

struct Exchange {
  std::set<uint32> expected;      // echoes whose send reported the record written
  std::vector<uint32> received;   // echoes received, in order
  std::set<zamto_timer_s_type *> timers;  // started and not cancelled
  size_t timers_received = 0;
  bool end_expected = false, end_received = false;
  size_t pending() const {
    const size_t echoes_missing = expected.size() - std::min(expected.size(), received.size());
    const size_t timers_expected = timer_thread_running() ? timers.size() : 0;
    return echoes_missing + (timers_expected - std::min(timers_expected, timers_received)) +
           (end_expected && !end_received);
  }
};

void take(Exchange &ex, zamto_msg_s_type *msg) {
  switch (msg->msg_type) {
    case kEcho: {
      uint32 seq = 0;
      memcpy(&seq, payload(msg), 4);
      expect(ex.expected.count(seq) == 1, "echo of a record that was never sent");
      expect(ex.received.empty() || ex.received.back() < seq, "echo duplicated or out of order");
      expect(intact(msg, payload_of(seq)), "echo damaged");
      ex.received.push_back(seq);
      break;
    }
    case kEnd: ex.end_received = true; break;
    case kTimerFired: ++ex.timers_received; break;
    default: expect(false, "record of an unknown type " + std::to_string(msg->msg_type));
  }
  zamto_msg_free(msg, __FILE__, __LINE__);
}

void exchange(Exchange &ex) {
  // Timers first, so that they fire while the echoes travel; one is cancelled at once.
  const uint32 delays[] = {0, 5, 400};
  for (const uint32 delay : delays) {
    zamto_msg_s_type *msg = record(kOwnQueue, kOwnQueue, kTimerFired, {});
    if (msg == nullptr) continue;
    zamto_timer_s_type *timer = zamto_timer_start(delay, kOwnQueue, msg);
    if (timer == nullptr) {
      zamto_msg_free(msg, __FILE__, __LINE__);
      continue;
    }
    ex.timers.insert(timer);
    if (delay == 400) {
      expect(zamto_timer_cancel(timer) == 0, "cancel failed");
      ex.timers.erase(timer);
    }
  }
  for (uint32 seq = 0; seq < kRecords; ++seq) {
    zamto_msg_s_type *msg = record(kOwnQueue, kPeerQueue, kEcho, payload_of(seq));
    if (msg == nullptr) continue;
    if (zamto_msg_send(kPeerQueue, msg) == 0) ex.expected.insert(seq);
  }
  zamto_msg_s_type *end = record(kOwnQueue, kPeerQueue, kEnd, {});
  ex.end_expected = end != nullptr && zamto_msg_send(kPeerQueue, end) == 0;

  if (zamto_os_data.msg_queue_rd_fd[0] == -1) return;
  while (ex.pending() > 0) {
    bool timed_out = false;
    zamto_msg_s_type *msg = receive_bounded(timed_out);
    if (timed_out) break;
    if (msg != nullptr) take(ex, msg);
  }
}

// With the failure disarmed: one more round of everything.
void check_still_usable() {
  if (zamto_os_data.msg_queue_rd_fd[0] == -1)
    expect(zamto_msg_queue_create(kOwnQueue) == 0, "queue creation fails after the fault");
  const std::vector<uint8_t> body = payload_of(99);
  expect(zamto_msg_send(kOwnQueue, record(kOwnQueue, kOwnQueue, kCheck, body)) == 0,
         "send fails after the fault");
  if (timer_thread_running()) {
    zamto_msg_s_type *msg = record(kOwnQueue, kOwnQueue, kCheck, body);
    // Later than every timer of the exchange: once it fires, none of them is pending.
    expect(zamto_timer_start(50, kOwnQueue, msg) != nullptr, "timer start fails after the fault");
  }
  const size_t wanted = timer_thread_running() ? 2 : 1;
  size_t checks = 0;
  while (checks < wanted) {
    bool timed_out = false;
    zamto_msg_s_type *msg = receive_bounded(timed_out);
    if (timed_out) break;
    if (msg == nullptr) continue;
    if (msg->msg_type == kCheck) {
      expect(intact(msg, body), "record damaged after the fault");
      ++checks;
    }
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  expect(checks == wanted, "records lost after the fault");
  run_registered_thread(true);
  check_json(true);
}

int run(const std::string &dir, const std::string &function, uint64_t nth) {
  fault::Call call = fault::kCallCount;
  int err = 0;
  if (!fault::swept_call_named(function, call, err)) {
    fprintf(stderr, "cannot arm %s\n", function.c_str());
    return 3;
  }
  // A host has no "gps" group: the library's look-up gets one with the process's own group, so
  // that the group change runs (and can be failed) as on a device, in both processes.
  zamto_test::set_gps_group(zamto_test::GpsGroup::kPresent, getgid());
  int ready[2];
  if (pipe(ready) != 0) return 3;
  fflush(nullptr);
  const pid_t peer = fork();
  if (peer == 0) {
    ::close(ready[0]);
    _exit(run_peer(dir, ready[1]));
  }
  ::close(ready[1]);
  char byte = 0;
  const bool peer_ready = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!peer_ready) {
    fprintf(stderr, "peer did not start\n");
    return 3;
  }
  struct sigaction on_timeout {};
  on_timeout.sa_handler = on_alarm;  // no SA_RESTART: the signal ends a receive's wait
  sigaction(SIGALRM, &on_timeout, nullptr);
  zamto_test::redirect_alarm_service(dir + "/alarm.sock");
  zamto_test::set_conf_path(dir + "/zamto_os.conf");

  zamto_test::LogCapture log;
  const size_t fds_before = zamto_test::open_fd_count();
  const fault::Arm armed = fault::arm(call, nth, err);
  zamto_common_init();
  set_prefix(dir);
  const int32 created = zamto_msg_queue_create(kOwnQueue);
  expect(created == 0 || created == -1, "queue creation returned " + std::to_string(created));
  const bool own_queue = zamto_os_data.msg_queue_rd_fd[0] != -1;
  Exchange ex;
  exchange(ex);
  run_registered_thread(false);
  check_json(false);
  armed.disarm();

  const bool fired = armed.fired();
  // Without its queue this process can receive nothing: the peer's echoes and the expiries
  // are refused by their sends.
  const size_t lost = own_queue ? ex.pending() : 0;
  expect(lost <= (fired ? 1u : 0u), std::to_string(lost) + " records lost");
  if (fired) check_evidence(function, armed, log);
  expect(!log.any_contains(kPassword), "the password reached the log");
  if (getenv("FAULT_SWEEP_SHOW_LOG") != nullptr) expect(false, "log shown on request");
  check_still_usable();
  if (!timer_thread_running())
    for (zamto_timer_s_type *timer : ex.timers) zamto_timer_cancel(timer);

  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  // Counted once the timer thread has released what it sent; then nothing changes the table.
  if (zamto_test::live_block_count() != 0)
    for (const auto &entry : zamto_os_data.mem_table)
      if (entry.in_use)
        expect(false, std::string("tracked block left: ") + entry.file + ":" +
                          std::to_string(entry.line) + " size " + std::to_string(entry.size));
  const size_t fds_after = zamto_test::open_fd_count();
  expect(fds_after == fds_before + queue_descriptors(),
         "descriptors: " + std::to_string(fds_before) + " before, " + std::to_string(fds_after) +
             " after, " + std::to_string(queue_descriptors()) + " held by queues");

  printf("calls=%llu fired=%d\n", static_cast<unsigned long long>(armed.calls()), fired ? 1 : 0);
  for (const std::string &failure : check_failures) fprintf(stderr, "%s\n", failure.c_str());
  if (!check_failures.empty()) {
    fprintf(stderr, "-- log of the run:\n");
    for (const zamto_test::LogLine &line : log.lines())
      fprintf(stderr, "%d %s", line.priority, line.text.c_str());
  }
  return check_failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--functions") == 0) {
    for (const std::string &name : fault::swept_call_names()) printf("%s\n", name.c_str());
    return 0;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: %s DIR FUNCTION N\n", argv[0]);
    return 2;
  }
  return run(argv[1], argv[2], strtoull(argv[3], nullptr, 10));
}
