// An expiry and its timer: by the time the expiry is written, its node is released, so a module
// that has received it never finds the node in its leak report; the record itself is written by
// the send, which releases it afterwards, as every send does. A process forked after start-up
// has no timer thread, and a timer start there refuses rather than take a message it would
// never deliver.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "standin.h"
#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace {

// Armed with a record size: the next write of that many bytes from another thread than the
// test's (the timer thread's send) first notes the tracked total.
std::atomic<size_t> probed_size{0};
pthread_t test_thread;
std::atomic<uint32> total_at_write{0};

}  // namespace

ZAMTO_STANDIN ssize_t write(int fd, const void *buf, size_t count) {
  static const auto real_write = zamto_test::next_definition(&write);
  // test_thread is read only once the probe is armed, which happens after it is set.
  size_t armed = count;
  if (count != 0 && probed_size.load() == count &&
      !pthread_equal(pthread_self(), test_thread) &&
      probed_size.compare_exchange_strong(armed, 0)) {
    uint32 total = 0;
    zamto_get_total_mem_usage(&total);
    total_at_write = total;
  }
  return real_write(fd, buf, count);
}

namespace zamto_test {
namespace {

TEST(TimerExpiry, NodeIsReleasedBeforeTheExpiryIsWritten) {
  TempDir dir;
  start_timer_library(dir.path());
  test_thread = pthread_self();
  uint32 before = 0;
  ASSERT_EQ(zamto_get_total_mem_usage(&before), 0);

  zamto_msg_s_type *msg = new_timer_msg();
  const uint32 msg_size = msg->msg_size;
  probed_size = msg_size;
  ASSERT_NE(zamto_timer_start(0, kTimerQueue, msg), nullptr);
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(probed_size.load(), 0u) << "the expiry was not written by the timer thread";
  EXPECT_EQ(total_at_write.load(), before + msg_size) << "only the record, not its node";
}

// The index of the first line at or after `from` that begins with `head`, or texts.size().
size_t find_line(const std::vector<std::string> &texts, const std::string &head, size_t from) {
  for (size_t i = from; i < texts.size(); ++i)
    if (texts[i].compare(0, head.size(), head) == 0) return i;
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

  const std::vector<std::string> texts = log.texts();
  const size_t sent = find_line(texts, "OS API: zamto_msg_send zamto_msg_send on queue 2, msg "
                                       "type = MSG_TYPE_IPE_RUN_PF done\n", 0);
  ASSERT_LT(sent, texts.size()) << "the expiry went out past zamto_msg_send";
  const size_t freed = find_line(texts, "OS API: zamto_msg_free, ", sent);
  ASSERT_LT(freed, texts.size()) << "the expiry was not released after its send line";
  EXPECT_NE(texts[freed].find("msg_queue.cpp"), std::string::npos) << texts[freed];
  EXPECT_NE(texts[freed].find("msg id = " + id + ","), std::string::npos) << texts[freed];
  EXPECT_EQ(find_line(texts, "OS API: zamto_msg_free, ", 0), freed)
      << "the record was released before it was sent";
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
    // Still the caller's: tracked, and released by the caller alone (the memory mutex only;
    // the timer mutex may have been copied held).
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
