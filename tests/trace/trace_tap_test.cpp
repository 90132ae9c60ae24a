// The trace tap from a watcher's side: each case runs its module in a forked child, in a queue
// layout of its own, and watches it from the test process through the host tap.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>

#include "library_env.h"
#include "queue_test_env.h"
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
      EXPECT_GE(zamto_trace_watch_start(), 0) << strerror(errno);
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
  ASSERT_GE(zamto_trace_watch_start(), 0) << strerror(errno);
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

// Bursts that the watcher does not read in time are dropped, not waited for; the count comes
// with the next event delivered.
TEST_F(TraceTap, EventsAWatcherCannotTakeAreDroppedAndCountedForIt) {
  constexpr int kRecords = 2000;  // more events than a socket buffer holds
  ASSERT_GE(zamto_trace_watch_start(), 0) << strerror(errno);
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
  std::vector<zamto_trace_delivery> seen = drain();
  go_on.raise();
  int status = -1;
  const std::vector<zamto_trace_delivery> rest = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  seen.insert(seen.end(), rest.begin(), rest.end());

  const size_t emitted = 1 + 2 * kRecords + 1;
  EXPECT_EQ(seen.size() + dropped_in(seen), emitted);
  EXPECT_GT(dropped_in(seen), 0u) << "the socket took the whole burst";
  EXPECT_EQ(seen.back().event.kind, ZAMTO_TRACE_SEND);
  EXPECT_GT(seen.back().dropped, 0u);
}

// A monitor killed without stopping leaves the switch set: its modules then pay one failed
// send per event, count it, and hand the count to the next monitor.
TEST_F(TraceTap, EventsWhileTheWatcherIsGoneReachTheNextAsACount) {
  const pid_t gone = run_child([] { return zamto_trace_watch_start() < 0 ? 1 : 0; });
  ASSERT_EQ(wait_child(gone), 0);
  zamto_test::Signal sent, watching;
  const pid_t child = run_child([&] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    for (int i = 0; i < 5; ++i) {
      zamto_msg_send(kSelf, record("unseen"));
      if (received(kSelf) == "null") return 1;
    }
    sent.raise();
    if (!watching.wait()) return 2;
    return zamto_msg_send(kSelf, record("seen"));
  });
  ASSERT_TRUE(sent.wait());
  ASSERT_GE(zamto_trace_watch_start(), 0) << strerror(errno);
  watching.raise();
  int status = -1;
  const std::vector<zamto_trace_delivery> seen = watch_until_exit(child, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event.kind, ZAMTO_TRACE_SEND);
  EXPECT_EQ(seen[0].dropped, 11u);
}

TEST_F(TraceTap, OneWatcherPerLayoutAndNoneSeesAnotherLayout) {
  // Forked before this process reads its layout, so that the child reads its own.
  zamto_test::Signal watching, done;
  const pid_t elsewhere = run_child([&] {
    setenv("ZAMTO_PIPE_PREFIX", dir_.file("other_layout_").c_str(), 1);
    if (zamto_trace_watch_start() < 0) return 1;
    watching.raise();
    const bool saw_nothing = done.wait() && drain().empty();
    zamto_trace_watch_stop();
    return saw_nothing ? 0 : 3;
  });
  ASSERT_TRUE(watching.wait());
  ASSERT_GE(zamto_trace_watch_start(), 0) << strerror(errno);
  const pid_t second = run_child([] {
    return zamto_trace_watch_start() < 0 && errno == EBUSY ? 0 : 1;
  });
  EXPECT_EQ(wait_child(second), 0);

  const pid_t module = run_child([] {
    zamto_test::start_library(2);
    zamto_msg_queue_create(kSelf);
    return zamto_msg_send(kSelf, record("here"));
  });
  int status = -1;
  EXPECT_EQ(watch_until_exit(module, &status).size(), 2u);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  done.raise();
  EXPECT_EQ(wait_child(elsewhere), 0);
}

}  // namespace
