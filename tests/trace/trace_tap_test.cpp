// The trace tap from a watcher's side: each case runs its module in a forked child, in a queue
// layout of its own, and watches it from the test process through the host tap.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>

#include "library_env.h"
#include "queue_test_env.h"
#include "tap_ring.h"
#include "test_env.h"
#include "zamto_os_api.h"
#include "zamto_trace_watch.h"

namespace {

using zamto_test::run_child;
using zamto_test::wait_child;

constexpr uint32 kSelf = ZAMTO_MODULE_IMC;
constexpr int32 kType = MSG_TYPE_IPE_RUN_PF;

// The layout is read once per process, so each case sets it before the library starts; the
// alarm service is absent, so that every request fails the same way.
class TraceTap : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZAMTO_PIPE_PREFIX", dir_.file("zamto_pipe_").c_str(), 1);
    setenv("ZAMTO_ALARM_SOCKET", dir_.file("no_alarm_service").c_str(), 1);
  }
  void TearDown() override { zamto_trace_watch_stop(); }

  // Every event that comes until the child has ended and nothing more is in the socket.
  std::vector<zamto_trace_delivery> watch_until_exit(pid_t child, int *status) {
    std::vector<zamto_trace_delivery> seen;
    bool ended = false;
    for (;;) {
      zamto_trace_delivery delivery;
      const int got = zamto_trace_watch_next(&delivery, ended ? 0 : 20);
      if (got == 1) {
        seen.push_back(delivery);
        continue;
      }
      if (ended) return seen;
      ended = waitpid(child, status, WNOHANG) == child;
    }
  }

  static std::vector<zamto_trace_delivery> drain() {
    std::vector<zamto_trace_delivery> seen;
    zamto_trace_delivery delivery;
    while (zamto_trace_watch_next(&delivery, 0) == 1) seen.push_back(delivery);
    return seen;
  }

  static unsigned long long events_in(const std::vector<zamto_trace_delivery> &seen) {
    return static_cast<unsigned long long>(
        std::count_if(seen.begin(), seen.end(), [](const auto &d) { return d.dropped == 0; }));
  }

  static unsigned long long dropped_in(const std::vector<zamto_trace_delivery> &seen) {
    unsigned long long dropped = 0;
    for (const auto &d : seen) dropped += d.dropped;
    return dropped;
  }

  zamto_test::TempDir dir_;
};

std::string hex_of(const void *data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<const unsigned char *>(data)[i];
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// Receives on the module's own queue; the record's bytes, or "null".
std::string received(uint32 queue) {
  zamto_msg_s_type *msg = zamto_msg_receive(queue);
  if (msg == nullptr) return "null";
  const std::string bytes = hex_of(msg, msg->msg_size);
  zamto_msg_free(msg, __FILE__, __LINE__);
  return bytes;
}

zamto_msg_s_type *record(const char *payload) {
  const uint32 size = static_cast<uint32>(strlen(payload));
  zamto_msg_s_type *msg = zamto_msg_alloc(kSelf, kSelf, kType, size, __FILE__, __LINE__);
  memcpy(reinterpret_cast<char *>(msg + 1) + 8, payload, size);
  return msg;
}

void *exit_at_once(void *arg) {
  zamto_thread_exit(static_cast<zamto_thread_s_type *>(arg), nullptr);
  return nullptr;  // not reached
}

// The log lines of the process's main thread, in order; the timer thread's own lines (its
// wake-up requests) come when its clock says, watched or not.
std::vector<std::string> main_thread_lines;

void keep_main_thread_line(const struct __android_logger_data *data, const char *message) {
  if (gettid() != getpid()) return;
  main_thread_lines.push_back("log " + std::to_string(data->priority) + " " + data->tag + " " +
                              message);
}

// A module touching every place the tap watches; what it can see of the library (results,
// records, tracked blocks, log lines) goes to `out`, one item a line.
int every_tapped_call(int out) {
  __android_log_set_logger(keep_main_thread_line);
  zamto_test::start_library(2);
  std::vector<std::string> seen;
  auto note = [&](const std::string &what) { seen.push_back(what); };

  note("create " + std::to_string(zamto_msg_queue_create(kSelf)));
  note("create bad id " + std::to_string(zamto_msg_queue_create(0x3)));
  note("send " + std::to_string(zamto_msg_send(kSelf, record("abc"))));
  note("receive " + received(kSelf));
  note("send to no queue " + std::to_string(zamto_msg_send(0x400, record("x"))));
  note("send null " + std::to_string(zamto_msg_send(kSelf, nullptr)));
  note("receive uncreated " + received(ZAMTO_MODULE_IPE));
  const uint32 bad_size = ZAMTO_MSG_MAX_SIZE + 1;
  note("write " + std::to_string(write(zamto_os_data.msg_queue_wr_fd[0], &bad_size, 4)));
  note("receive bad size " + received(kSelf));

  note("timer " + std::to_string(zamto_timer_start(1, kSelf, record("tick")) != nullptr));
  note("expiry " + received(kSelf));
  zamto_timer_s_type *later = zamto_timer_start(100000, kSelf, record("later"));
  note("cancel " + std::to_string(zamto_timer_cancel(later)));
  note("alarm now " + std::to_string(alarm_request_wakeup_interval(0)));
  note("alarm " + std::to_string(alarm_request_wakeup_interval(250)));

  zamto_thread_s_type *thread = zamto_thread_create(0, 0, "worker");
  note("thread " + std::to_string(zamto_thread_start(thread, exit_at_once, thread)));
  // 0 or 22 as the thread's exit comes after or before it: not the tap's to decide.
  (void)zamto_thread_wait_for_exit(thread, nullptr);
  note("live blocks " + std::to_string(zamto_test::live_block_count()));

  seen.insert(seen.end(), main_thread_lines.begin(), main_thread_lines.end());
  std::string text;
  for (const auto &item : seen) text += item + "\n";
  return write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

// Runs every_tapped_call in a child; what it saw, and the events a watcher got meanwhile.
struct Outcome {
  std::string seen;
  std::vector<zamto_trace_delivery> events;
};

TEST_F(TraceTap, AWatcherChangesNoResultRecordOrLogLineAndSeesEveryKindOfEvent) {
  auto run = [&](bool watched) {
    Outcome outcome;
    unlink(dir_.file("zamto_pipe_0").c_str());  // each run starts without its pipe
    char path[] = "/tmp/zamto-trace-seen-XXXXXX";
    const int out = mkstemp(path);
    unlink(path);
    if (watched) {
      EXPECT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
    }
    const pid_t child = run_child([&] { return every_tapped_call(out); });
    int status = -1;
    if (watched) {
      outcome.events = watch_until_exit(child, &status);
      zamto_trace_watch_stop();
    } else {
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char buffer[16384];
    const ssize_t got = pread(out, buffer, sizeof(buffer), 0);
    close(out);
    outcome.seen.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    return outcome;
  };
  const Outcome alone = run(false);
  const Outcome watched = run(true);

  EXPECT_NE(alone.seen.find("create 0\n"), std::string::npos) << alone.seen;
  EXPECT_NE(alone.seen.find("log 6 OSAL"), std::string::npos) << alone.seen;
  EXPECT_EQ(watched.seen, alone.seen);

  EXPECT_EQ(dropped_in(watched.events), 0u);
  std::map<uint16_t, int> kinds;
  for (const auto &d : watched.events) ++kinds[d.event.kind];
  for (uint16_t kind = ZAMTO_TRACE_QUEUE_CREATE; kind <= ZAMTO_TRACE_THREAD_EXIT; ++kind)
    EXPECT_GT(kinds[kind], 0) << "no event of kind " << kind;
  EXPECT_EQ(kinds[ZAMTO_TRACE_QUEUE_CREATE], 2);
  EXPECT_EQ(kinds[ZAMTO_TRACE_REFUSAL], 2);
}

TEST_F(TraceTap, EventsCarryTheRecordTheTimeAndWhoSentThem) {
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  const pid_t child = run_child([] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    zamto_msg_send(kSelf, record("abc"));
    return received(kSelf) == "null" ? 1 : 0;
  });
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_EQ(seen.size(), 3u);
  const zamto_platform_trace_event &send = seen[1].event;
  const zamto_platform_trace_event &receive = seen[2].event;
  EXPECT_EQ(send.kind, ZAMTO_TRACE_SEND);
  EXPECT_EQ(receive.kind, ZAMTO_TRACE_RECEIVE);
  for (const auto &e : {send, receive}) {
    EXPECT_EQ(e.pid, child);
    EXPECT_EQ(e.tid, child);
    EXPECT_EQ(e.module, kSelf);
    EXPECT_EQ(e.queue, kSelf);
    EXPECT_EQ(e.src, kSelf);
    EXPECT_EQ(e.dst, kSelf);
    EXPECT_EQ(e.msg_type, kType);
    EXPECT_EQ(e.msg_size, 43u);
    EXPECT_EQ(e.payload_size, 3u);
  }
  EXPECT_EQ(send.msg_id, receive.msg_id);
  EXPECT_EQ(send.result, 0);
  EXPECT_LE(send.ts_ns + send.dur_ns, receive.ts_ns + receive.dur_ns);
  EXPECT_STREQ(seen[0].process, "test_trace");
}

// Events a watcher does not read in time are written over, never waited for; the watcher counts
// them, in a gap marker where they were lost.
TEST_F(TraceTap, EventsAWatcherDoesNotReadInTimeAreCountedWhereTheyWereLost) {
  constexpr int kRecords = 6000;  // more events than a ring holds
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  zamto_test::Signal burst_done, go_on;
  const pid_t child = run_child([&] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    for (int i = 0; i < kRecords; ++i) {
      zamto_msg_send(kSelf, record("burst"));
      if (received(kSelf) == "null") return 1;
    }
    burst_done.raise();
    if (!go_on.wait()) return 2;
    return zamto_msg_send(kSelf, record("after"));
  });
  ASSERT_TRUE(burst_done.wait());
  go_on.raise();
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(events_in(seen) + dropped_in(seen), 1u + 2 * kRecords + 1);
  EXPECT_GT(dropped_in(seen), 0u) << "the ring took the whole burst";
  EXPECT_EQ(seen.front().dropped, dropped_in(seen)) << "the gap is marked where it was";
  EXPECT_EQ(seen.front().pid, child);
  EXPECT_EQ(seen.back().event.kind, ZAMTO_TRACE_SEND);
}

// Watchers in processes of their own, reporting what they got on a pipe.
class Watcher {
 public:
  Watcher() {
    if (pipe(report_) != 0) ADD_FAILURE() << "no pipe: " << strerror(errno);
    pid_ = run_child([this] {
      if (zamto_trace_watch_start(0) < 0) return 1;
      ready_.raise();
      if (!finish_.wait()) return 2;
      unsigned long long counts[2] = {0, 0};
      zamto_trace_delivery d;
      while (zamto_trace_watch_next(&d, 300) == 1) {
        if (d.dropped == 0) ++counts[0];
        counts[1] += d.dropped;
      }
      zamto_trace_watch_stop();
      return write(report_[1], counts, sizeof(counts)) == sizeof(counts) ? 0 : 3;
    });
    ready_.wait();
  }
  Watcher(const Watcher &) = delete;
  Watcher &operator=(const Watcher &) = delete;
  pid_t pid() const { return pid_; }
  // Events shown and events counted as dropped, once it has read all there is.
  std::pair<unsigned long long, unsigned long long> finish() {
    finish_.raise();
    unsigned long long counts[2] = {0, 0};
    EXPECT_EQ(read(report_[0], counts, sizeof(counts)), static_cast<ssize_t>(sizeof(counts)));
    EXPECT_EQ(wait_child(pid_), 0);
    return {counts[0], counts[1]};
  }

 private:
  int report_[2] = {-1, -1};
  zamto_test::Signal ready_, finish_;
  pid_t pid_ = -1;
};

// Four watchers at once, one of them stopped through a burst: each gets every event of its
// window or counts it, the stopped one counting what was written over meanwhile, including the
// events of a module that ended before it went on.
TEST_F(TraceTap, EachOfFourWatchersGetsEveryEventOrCountsIt) {
  constexpr int kRecords = 5000;
  Watcher stopped, second, third;
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  kill(stopped.pid(), SIGSTOP);
  const pid_t child = run_child([&] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    for (int i = 0; i < kRecords; ++i) {
      zamto_msg_send(kSelf, record("burst"));
      if (received(kSelf) == "null") return 1;
      if (i % 64 == 0) usleep(200);  // a pace the running watchers keep up with
    }
    return 0;
  });
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  kill(stopped.pid(), SIGCONT);

  const unsigned long long emitted = 1 + 2 * kRecords;
  EXPECT_EQ(events_in(seen) + dropped_in(seen), emitted);
  for (Watcher *w : {&second, &third}) {
    const auto counts = w->finish();
    EXPECT_EQ(counts.first + counts.second, emitted);
  }
  const auto counts = stopped.finish();
  EXPECT_EQ(counts.first + counts.second, emitted);
  EXPECT_GT(counts.second, 0u) << "the stopped watcher lost nothing";
}

TEST_F(TraceTap, UpToEightWatchersPerLayoutAndNoneSeesAnotherLayout) {
  // Forked before this process reads its layout, so that the child reads its own.
  zamto_test::Signal watching, done;
  const pid_t elsewhere = run_child([&] {
    setenv("ZAMTO_PIPE_PREFIX", dir_.file("other_layout_").c_str(), 1);
    if (zamto_trace_watch_start(0) < 0) return 1;
    watching.raise();
    const bool saw_nothing = done.wait() && drain().empty();
    zamto_trace_watch_stop();
    return saw_nothing ? 0 : 3;
  });
  ASSERT_TRUE(watching.wait());
  std::vector<std::unique_ptr<Watcher>> others;
  for (int i = 1; i < ZAMTO_TRACE_WATCHERS; ++i) others.push_back(std::make_unique<Watcher>());
  zamto_test::Signal all_watch;
  const pid_t one_too_many = run_child([&] {
    return all_watch.wait() && zamto_trace_watch_start(0) < 0 && errno == EBUSY ? 0 : 1;
  });
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  all_watch.raise();
  EXPECT_EQ(wait_child(one_too_many), 0);

  const pid_t module = run_child([] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    return zamto_msg_send(kSelf, record("here"));
  });
  int status = -1;
  EXPECT_EQ(watch_until_exit(module, &status).size(), 2u);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (auto &w : others) EXPECT_EQ(w->finish(), std::make_pair(2ull, 0ull));
  done.raise();
  EXPECT_EQ(wait_child(elsewhere), 0);
}

// A monitor killed without stopping costs its modules nothing a second later: they find it gone
// and stop writing for it; the next watcher counts only its own window.
TEST_F(TraceTap, AWatcherGoneWithoutStoppingIsForgottenWithinASecond) {
  const pid_t gone = run_child([] {
    if (zamto_trace_watch_start(0) < 0) return 1;
    pause();
    return 0;
  });
  usleep(100000);
  zamto_test::Signal watched, unwatched, watching;
  const pid_t child = run_child([&] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    if (!zamto_platform_trace_watched()) return 1;
    watched.raise();
    // Sends until the tap has let the dead watcher go, within a generous bound.
    for (int i = 0; i < 5000 && zamto_platform_trace_watched(); ++i) {
      zamto_msg_send(kSelf, record("unseen"));
      if (received(kSelf) == "null") return 2;
      usleep(1000);
    }
    if (zamto_platform_trace_watched()) return 3;
    unwatched.raise();
    if (!watching.wait()) return 4;
    return zamto_msg_send(kSelf, record("seen"));
  });
  ASSERT_TRUE(watched.wait());
  kill(gone, SIGKILL);
  waitpid(gone, nullptr, 0);
  ASSERT_TRUE(unwatched.wait());
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  watching.raise();
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event.kind, ZAMTO_TRACE_SEND);
  EXPECT_EQ(seen[0].dropped, 0u);
}

// A send and its receive, and a send into a queue nobody created, watched with records and
// without: the records, byte for byte as they went through the pipe, only to the watcher that
// asked; the failed send's system error either way.
TEST_F(TraceTap, RecordsGoToTheWatcherThatAsksAndAFailedSendCarriesItsError) {
  for (const unsigned flags : {0u, ZAMTO_TRACE_WATCH_RECORDS}) {
    SCOPED_TRACE(flags);
    unlink(dir_.file("zamto_pipe_0").c_str());
    ASSERT_GE(zamto_trace_watch_start(flags), 0) << strerror(errno);
    int sent[2];
    ASSERT_EQ(pipe(sent), 0);
    const pid_t child = run_child([&] {
      zamto_test::start_library(2);
      zamto_msg_queue_create(kSelf);
      zamto_msg_s_type *msg = record("a record's bytes");
      const std::string bytes = hex_of(msg, msg->msg_size);
      if (zamto_msg_send(kSelf, msg) != 0 || received(kSelf) != bytes) return 1;
      if (zamto_msg_send(ZAMTO_MODULE_IPE, record("nobody")) != 22) return 2;
      return write(sent[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0
                                                                                           : 3;
    });
    close(sent[1]);
    std::vector<std::string> records;
    std::vector<int64_t> send_errors;
    bool ended = false;
    int status = -1;
    for (;;) {
      zamto_trace_delivery d;
      if (zamto_trace_watch_next(&d, ended ? 0 : 20) == 1) {
        const uint16_t kind = d.event.kind;
        if (kind == ZAMTO_TRACE_SEND) send_errors.push_back(d.event.value);
        if (kind == ZAMTO_TRACE_SEND || kind == ZAMTO_TRACE_RECEIVE) {
          EXPECT_EQ(d.record_lost, 0u);
          records.push_back(hex_of(d.record, d.record_size));
        }
        continue;
      }
      if (ended) break;
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    zamto_trace_watch_stop();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char bytes[2 * ZAMTO_MSG_MAX_SIZE];
    const ssize_t got = read(sent[0], bytes, sizeof(bytes));
    close(sent[0]);
    ASSERT_GT(got, 0);
    const std::string whole(bytes, static_cast<size_t>(got));
    EXPECT_EQ(send_errors, (std::vector<int64_t>{0, ENOENT}));
    ASSERT_EQ(records.size(), 3u);
    const std::string none;
    if (flags == 0) {
      EXPECT_EQ(records, (std::vector<std::string>{none, none, none}));
    } else {
      EXPECT_EQ(records[0], whole) << "the send's record";
      EXPECT_EQ(records[1], whole) << "the receive's record";
      EXPECT_EQ(records[2].size(), whole.size() - 2 * (strlen("a record's bytes") -
                                                        strlen("nobody")));
    }
  }
}

// What another process of the user can do to a module's tap: cut its ring through /proc (the
// seals refuse), hold the watcher's socket with idle connections, write forged events in its
// own ring. The module lives and stays watchable; a forger is shown under its own pid.
TEST_F(TraceTap, NoOtherProcessCanCutTheTapFloodItOrSpeakForAnother) {
  ASSERT_GE(zamto_trace_watch_start(0), 0) << strerror(errno);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    struct sockaddr_un address;
    const socklen_t length =
        static_cast<socklen_t>(zamto_tap_monitor_address(zamto_tap_layout_key(), 0, &address));
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<const sockaddr *>(&address), length);
    idle.push_back(fd);
  }
  zamto_test::Signal started, cut;
  const pid_t child = run_child([&] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    started.raise();
    if (!cut.wait()) return 1;
    zamto_platform_trace_event forged;
    memset(&forged, 0, sizeof(forged));
    forged.pid = 1;
    forged.kind = ZAMTO_TRACE_QUEUE_CREATE;
    zamto_platform_trace_emit(&forged, nullptr);
    return zamto_msg_send(kSelf, record("still here"));
  });
  ASSERT_TRUE(started.wait());
  bool tried = false;
  const std::string fds = "/proc/" + std::to_string(child) + "/fd/";
  DIR *listing = opendir(fds.c_str());
  ASSERT_NE(listing, nullptr) << strerror(errno);
  for (struct dirent *entry; (entry = readdir(listing)) != nullptr;) {
    char target[128] = "";
    if (readlink((fds + entry->d_name).c_str(), target, sizeof(target) - 1) <= 0 ||
        strstr(target, "memfd:zamto-tap-") == nullptr)
      continue;
    const int ring = open((fds + entry->d_name).c_str(), O_RDWR);
    ASSERT_GE(ring, 0) << strerror(errno);
    EXPECT_NE(ftruncate(ring, 0), 0) << "the ring was cut";
    close(ring);
    tried = true;
  }
  closedir(listing);
  EXPECT_TRUE(tried) << "no ring among the module's descriptors";
  cut.raise();
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(dropped_in(seen), 0u);
  EXPECT_EQ(seen[1].pid, child);
  EXPECT_EQ(seen[1].event.pid, child) << "the forged pid was believed";
  EXPECT_EQ(seen[2].event.kind, ZAMTO_TRACE_SEND);
  for (const int fd : idle) close(fd);
}

}  // namespace
