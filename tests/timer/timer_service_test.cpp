// The timer service end to end: timers started in this process fire as records in a queue it
// created (pipes in the test's own folder), with a test alarm service counting the wake-up
// requests the timer thread makes.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm_test_server.h"
#include "file_standins.h"
#include "log_capture.h"
#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kDebug = ANDROID_LOG_DEBUG;
constexpr int kError = ANDROID_LOG_ERROR;

class TimerService : public ::testing::Test {
 protected:
  void SetUp() override { start_timer_library(dir_.path()); }

  // Starts a timer for kTimerQueue at `expiry` and returns its message's id.
  uint32 start_at(const struct timespec &expiry, zamto_timer_s_type **handle = nullptr) {
    zamto_msg_s_type *msg = new_timer_msg();
    const uint32 id = msg->msg_id;
    zamto_timer_s_type *timer = zamto_abs_timer_start(&expiry, kTimerQueue, msg);
    EXPECT_NE(timer, nullptr);
    if (handle != nullptr) *handle = timer;
    return id;
  }
  uint32 start_in(uint32 ms, zamto_timer_s_type **handle = nullptr) {
    zamto_msg_s_type *msg = new_timer_msg();
    const uint32 id = msg->msg_id;
    zamto_timer_s_type *timer = zamto_timer_start(ms, kTimerQueue, msg);
    EXPECT_NE(timer, nullptr);
    if (handle != nullptr) *handle = timer;
    return id;
  }

  TempDir dir_;
};

TEST(TimerModule, StartUpLogsItsResultAtLevelThreeAndStartsTheThread) {
  TempDir dir;
  if (!set_conf_path(dir.write("zamto_os.conf", "DEBUG_LEVEL = 3\n"))) {
    GTEST_SKIP() << "the configuration file is the platform's";
  }
  LogCapture log;
  zamto_common_init();
  EXPECT_TRUE(log.contains(kDebug, "OS API: zamto_timer_module_init returned 0\n"));
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  EXPECT_FALSE(pthread_equal(zamto_os_data.timer_thread_id, pthread_self()));
}

TEST_F(TimerService, FiresInExpiryOrderWithEqualExpiriesInStartOrder) {
  const struct timespec base = monotonic_in(800);
  const struct timespec earlier = shifted(base, -400);
  const struct timespec later = shifted(base, 1);
  const struct timespec past = monotonic_in(-5000);

  const uint32 a = start_at(base);
  const uint32 b = start_at(base);
  const uint32 head = start_at(earlier);  // becomes the new head
  const uint32 c = start_at(base);        // same expiry, started later: after a and b
  const uint32 d = start_at(later);
  const uint32 overdue = start_at(past);  // already expired: fires at once
  EXPECT_EQ(receive_ids(6), (std::vector<uint32>{overdue, head, a, b, c, d}));
}

TEST_F(TimerService, DelayOfZeroFiresAtOnceWithoutAWakeUpRequest) {
  AlarmTestServer server(alarm_path(dir_.path()));
  const size_t blocks = live_block_count();
  const uint32 first = start_in(0);
  const uint32 second = start_in(0);
  EXPECT_EQ(receive_ids(2), (std::vector<uint32>{first, second}));
  EXPECT_EQ(server.count(), 0u);
  EXPECT_EQ(live_block_count(), blocks);
}

// One request per timed wait, none while the list is empty.
TEST_F(TimerService, OneWakeUpRequestPerTimedWaitAndNoneWhileIdle) {
  AlarmTestServer server(alarm_path(dir_.path()));
  const uint32 timed = start_in(150);
  ASSERT_TRUE(server.wait_for_count(1));
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(id, timed);
  // Delay-0 timers need no wait; each one also takes the thread once more through an empty
  // list, where it must not ask for a wake-up.
  for (int i = 0; i < 3; ++i) {
    const uint32 now = start_in(0);
    ASSERT_TRUE(receive_id(&id));
    EXPECT_EQ(id, now);
  }
  EXPECT_EQ(server.count(), 1u);
  const int interval = std::stoi(server.requests()[0]);
  EXPECT_GE(interval, 1);
  EXPECT_LE(interval, 151);  // a borrow from the seconds rounds up by one
}

// A timer that becomes the head wakes the thread, which asks again for the new head; one that
// expires after the head wakes nobody, so the next request comes only once the head fired.
TEST_F(TimerService, NewHeadMakesANewRequestAndALaterTimerWakesNobody) {
  AlarmTestServer server(alarm_path(dir_.path()));
  zamto_timer_s_type *far = nullptr;
  zamto_timer_s_type *middle = nullptr;
  start_in(60000, &far);
  ASSERT_TRUE(server.wait_for_count(1));
  const uint32 near = start_in(300);
  ASSERT_TRUE(server.wait_for_count(2));
  start_in(30000, &middle);
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(id, near);
  ASSERT_TRUE(server.wait_for_count(3));

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Each may be one above the time left: a borrow from the seconds rounds up.
  EXPECT_GT(std::stoi(requests[0]), 30001);  // for the 60 s timer
  EXPECT_LE(std::stoi(requests[0]), 60001);
  EXPECT_LE(std::stoi(requests[1]), 301);    // for the new head
  EXPECT_GT(std::stoi(requests[2]), 301);    // for the 30 s timer, only after the head fired
  EXPECT_LE(std::stoi(requests[2]), 30001);

  const size_t blocks = live_block_count();
  EXPECT_EQ(zamto_timer_cancel(middle), 0);
  EXPECT_EQ(zamto_timer_cancel(far), 0);
  EXPECT_EQ(live_block_count(), blocks - 4);  // two nodes, two messages
}

TEST_F(TimerService, CancelRemovesTheTimerAndReleasesItsMessage) {
  zamto_conf.DEBUG_LEVEL = 4;
  for (const size_t cancelled : {0u, 1u, 2u}) {  // the head, a middle node, the last node
    SCOPED_TRACE(cancelled);
    const size_t blocks = live_block_count();
    std::vector<uint32> ids;
    std::vector<zamto_timer_s_type *> handles(3);
    for (size_t i = 0; i < 3; ++i) ids.push_back(start_in(200 + 100 * i, &handles[i]));
    LogCapture log;
    EXPECT_EQ(zamto_timer_cancel(handles[cancelled]), 0);
    EXPECT_EQ(log.count(kDebug, "OS API: zamto_timer_cancel, msg id = " +
                                    std::to_string(ids[cancelled]) + "\n"),
              1u);
    EXPECT_FALSE(log.any_contains("timer not found"));
    ids.erase(ids.begin() + cancelled);
    EXPECT_EQ(receive_ids(2), ids);
    EXPECT_EQ(live_block_count(), blocks);
  }
}

TEST_F(TimerService, CancelOfAFiredTimerIsNotFoundAndReleasesNothing) {
  zamto_timer_s_type *fired = nullptr;
  const uint32 id = start_in(0, &fired);
  uint32 got = 0;
  ASSERT_TRUE(receive_id(&got));
  EXPECT_EQ(got, id);
  zamto_timer_s_type *pending = nullptr;
  start_in(60000, &pending);
  const size_t blocks = live_block_count();
  LogCapture log;
  EXPECT_EQ(zamto_timer_cancel(fired), 0);
  EXPECT_EQ(zamto_timer_cancel(nullptr), 0);
  // The timer thread may log its wake-up request for the pending timer meanwhile.
  size_t cancel_lines = 0;
  for (const std::string &text : log.texts())
    cancel_lines += text.find("zamto_timer_cancel") != std::string::npos;
  EXPECT_EQ(cancel_lines, 2u);
  EXPECT_EQ(log.count(kError, "OS API: zamto_timer_cancel: timer not found\n"), 2u);
  EXPECT_EQ(live_block_count(), blocks);
  EXPECT_EQ(zamto_os_data.timer_list, pending);
}

// Timers for a queue no one created, or for an id with two bits set, fire on time and are
// dropped by the send; the timers after them still arrive.
TEST_F(TimerService, TimerForAQueueNoOneHasIsFiredAndDroppedBySend) {
  const size_t blocks = live_block_count();
  LogCapture log;
  ASSERT_NE(zamto_timer_start(50, kUncreatedQueue, new_timer_msg()), nullptr);
  ASSERT_NE(zamto_timer_start(60, kTimerQueue | kUncreatedQueue, new_timer_msg()), nullptr);
  const uint32 after = start_in(100);
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(id, after);
  EXPECT_TRUE(log.contains(
      kError, "OS API: zamto_msg_send msg write found -1 for wrfd for queue 256, silent ignore \n"));
  EXPECT_TRUE(log.contains(kError, "OS API: zamto_msg_queue_get_index unexpected msg queue id = "
                                   "258\n"));
  EXPECT_TRUE(timer_queue_empty());
  EXPECT_EQ(live_block_count(), blocks);
}

TEST_F(TimerService, AbsoluteStartRefusesNanosecondsOutOfRange) {
  const size_t blocks = live_block_count();
  for (const long nsec : {-1L, 1000000000L, LONG_MAX, LONG_MIN}) {
    SCOPED_TRACE(nsec);
    zamto_msg_s_type *msg = new_timer_msg();
    struct timespec expiry = monotonic_in(100);
    expiry.tv_nsec = nsec;
    LogCapture log;
    EXPECT_EQ(zamto_abs_timer_start(&expiry, kTimerQueue, msg), nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "OS API: zamto_abs_timer_start expiry nanoseconds " +
                               std::to_string(nsec) + " out of range, timer not started\n"}));
    EXPECT_EQ(log.count(kError, log.texts().at(0)), 1u);
    EXPECT_EQ(zamto_os_data.timer_list, nullptr);
    zamto_msg_free(msg, __FILE__, __LINE__);  // still the caller's
  }
  EXPECT_EQ(live_block_count(), blocks);
  // The thread is still there and still fires.
  const uint32 id = start_in(10);
  uint32 got = 0;
  ASSERT_TRUE(receive_id(&got));
  EXPECT_EQ(got, id);
}

// Whatever the alarm service does, the timer thread goes on firing in order.
TEST_F(TimerService, FiresEveryTimerWhateverTheAlarmServiceDoes) {
  using Mode = AlarmTestServer::Mode;
  for (const int mode : {-1, static_cast<int>(Mode::kNeverAccept),
                         static_cast<int>(Mode::kNeverRead)}) {  // -1: no service at all
    SCOPED_TRACE(mode);
    std::unique_ptr<AlarmTestServer> server;
    if (mode >= 0) server.reset(new AlarmTestServer(alarm_path(dir_.path()), Mode(mode)));
    const size_t blocks = live_block_count();
    std::vector<uint32> ids;
    for (uint32 i = 0; i < 8; ++i) ids.push_back(start_in(20 + 15 * i));
    EXPECT_EQ(receive_ids(ids.size()), ids);
    EXPECT_EQ(live_block_count(), blocks);
    server.reset();
    unlink(alarm_path(dir_.path()).c_str());
  }
}

// An expiry and its timer: by the time the expiry is written, its node is released, so a module
// that has received it never finds the node in its leak report; the record itself is written by
// the send, which releases it afterwards, as every send does. A process forked after start-up
// has no timer thread, and a timer start there refuses rather than take a message it would
// never deliver.
std::atomic<uint32> total_at_write{0};

// Runs in the timer thread, at its write of the expiry.
void note_total() {
  uint32 total = 0;
  zamto_get_total_mem_usage(&total);
  total_at_write = total;
}

TEST(TimerExpiry, NodeIsReleasedBeforeTheExpiryIsWritten) {
  TempDir dir;
  start_timer_library(dir.path());
  uint32 before = 0;
  ASSERT_EQ(zamto_get_total_mem_usage(&before), 0);

  zamto_msg_s_type *msg = new_timer_msg();
  const uint32 record_size = msg->msg_size;
  // The next write of the record's size from another thread (the timer thread's send) first
  // notes the tracked total.
  total_at_write = UINT32_MAX;
  watch_next_write(record_size, note_total);
  ASSERT_NE(zamto_timer_start(0, kTimerQueue, msg), nullptr);
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  ASSERT_NE(total_at_write.load(), UINT32_MAX)
      << "the expiry was not written by the timer thread";
  EXPECT_EQ(total_at_write.load(), before + record_size) << "only the record, not its node";
}

// The index of the first line that begins with `head` and holds `part`, or texts.size().
size_t find_line(const std::vector<std::string> &texts, const std::string &head,
                 const std::string &part) {
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i].compare(0, head.size(), head) == 0 && texts[i].find(part) != std::string::npos)
      return i;
  return texts.size();
}

TEST(TimerExpiry, IsSentWithTheLinesOfASendInTheirOrder) {
  TempDir dir;
  start_timer_library(dir.path(), 4);
  zamto_msg_s_type *msg = new_timer_msg();
  const std::string id = std::to_string(msg->msg_id);
  LogCapture log;
  ASSERT_NE(zamto_timer_start(0, kTimerQueue, msg), nullptr);
  uint32 received = 0;
  ASSERT_TRUE(receive_id(&received));
  // The timer thread's release follows its write, which the receive has seen: wait for it.
  EXPECT_EQ(live_block_count(), 0u);

  // The receiver's own release of its copy may be written anywhere among the timer thread's
  // lines: only the library's release of the record counts here.
  const std::vector<std::string> texts = log.texts();
  const size_t sent = find_line(texts, "OS API: zamto_msg_send zamto_msg_send on queue 2, msg "
                                       "type = MSG_TYPE_IPE_RUN_PF done\n", "");
  ASSERT_LT(sent, texts.size()) << "the expiry went out past zamto_msg_send";
  const size_t freed = find_line(texts, "OS API: zamto_msg_free, ", "msg_queue.cpp");
  ASSERT_LT(freed, texts.size()) << "the library did not release the expiry's record";
  EXPECT_NE(texts[freed].find("msg id = " + id + ","), std::string::npos) << texts[freed];
  EXPECT_GT(freed, sent) << "the record was released before it was sent";
}

TEST(TimerExpiry, StartInAForkedChildRefusesAndLeavesTheMessageToTheCaller) {
  TempDir dir;
  start_timer_library(dir.path());
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // No gtest here: the child reports through its exit code.
    LogCapture log;
    zamto_msg_s_type *msg = new_timer_msg();
    struct timespec at = monotonic_in(0);
    int failures = 0;
    failures += zamto_timer_start(0, kTimerQueue, msg) != nullptr;
    failures += zamto_abs_timer_start(&at, kTimerQueue, msg) != nullptr;
    failures += log.count(ANDROID_LOG_ERROR, "OS API: zamto_timer_start timer thread does not "
                                             "run in this forked process, timer not started\n") !=
                1;
    failures += log.count(ANDROID_LOG_ERROR, "OS API: zamto_abs_timer_start timer thread does "
                                             "not run in this forked process, timer not "
                                             "started\n") != 1;
    // Still the caller's: tracked, and released by the caller alone.
    uint32 total = 0;
    zamto_get_total_mem_usage(&total);
    failures += total != msg->msg_size;
    zamto_msg_free(msg, __FILE__, __LINE__);
    // A start-up of its own gives the child a timer thread again. Not run here: threads started
    // in the forked child of a threaded process are beyond ThreadSanitizer and qemu-user.
    _exit(failures);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // The parent's timers are untouched.
  ASSERT_NE(zamto_timer_start(0, kTimerQueue, new_timer_msg()), nullptr);
  uint32 id = 0;
  EXPECT_TRUE(receive_id(&id));
}

}  // namespace
}  // namespace zamto_test
