// The timer service when the monotonic clock cannot be read: a start that needs the time now
// refuses and leaves the message with its caller; the timer thread logs, keeps every pending
// timer, asks for no wake-up it cannot compute, and still fires each timer once its deadline has
// passed by the condition wait's own clock.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "model_standins.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IPE;
constexpr int kQueueIndex = 1;
constexpr char kThreadLine[] =
    "OS API: zamto_timer_thread_start_routine clock_gettime failed with error 22\n";

size_t live_blocks() {
  size_t n = 0;
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  for (const zamto_mem_entry_s_type &e : zamto_os_data.mem_table) n += e.in_use;
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  return n;
}

bool receive_id(uint32 *id) {
  struct pollfd fd = {zamto_os_data.msg_queue_rd_fd[kQueueIndex], POLLIN, 0};
  if (poll(&fd, 1, 30000) != 1) return false;
  zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
  if (msg == nullptr) return false;
  *id = msg->msg_id;
  zamto_msg_free(msg, __FILE__, __LINE__);
  return true;
}

zamto_msg_s_type *new_msg() {
  return zamto_msg_alloc(kQueue, kQueue, MSG_TYPE_IPE_RUN_PF, 4, __FILE__, __LINE__);
}

struct timespec real_in_ms(long ms) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  long long ns = t.tv_nsec + ms * 1000000LL;
  t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

class TimerClockFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    zamto_common_init();
    snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/zamto_pipe_",
             dir_.path().c_str());
    ASSERT_EQ(zamto_msg_queue_create(kQueue), 0);
    baseline_ = live_blocks();
  }
  TempDir dir_;
  size_t baseline_ = 0;
};

TEST_F(TimerClockFailure, RelativeStartRefusesAndLeavesTheMessageWithTheCaller) {
  zamto_msg_s_type *msg = new_msg();
  LogCapture log;
  fail_monotonic_reads(EINVAL, 1);
  EXPECT_EQ(zamto_timer_start(100, kQueue, msg), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "OS API: zamto_timer_start clock_gettime failed with error 22\n"});
  EXPECT_EQ(log.lines().at(0).priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  EXPECT_EQ(timer_signal_count(), 0);
  EXPECT_EQ(live_blocks(), baseline_ + 1);  // the message, still the caller's
  zamto_msg_free(msg, __FILE__, __LINE__);
  EXPECT_EQ(live_blocks(), baseline_);
}

TEST_F(TimerClockFailure, TimerThreadKeepsTheListAndFiresAtEachDeadline) {
  zamto_timer_s_type *far = zamto_timer_start(60000, kQueue, new_msg());
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(wait_for_wakeup_requests(1));

  LogCapture log;
  const struct timespec first_at = real_in_ms(150);
  const struct timespec second_at = real_in_ms(250);
  fail_monotonic_reads(EINVAL, 1 << 30);  // from here on no read succeeds
  zamto_msg_s_type *first = new_msg();
  zamto_msg_s_type *second = new_msg();
  const uint32 first_id = first->msg_id;
  const uint32 second_id = second->msg_id;
  ASSERT_NE(zamto_abs_timer_start(&second_at, kQueue, second), nullptr);
  ASSERT_NE(zamto_abs_timer_start(&first_at, kQueue, first), nullptr);  // the new head
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(id, first_id);
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(id, second_id);

  // Only the 60 s timer is left, and the thread waits for it without a wake-up request.
  EXPECT_EQ(live_blocks(), baseline_ + 2);
  EXPECT_EQ(zamto_os_data.timer_list, far);
  EXPECT_EQ(far->next, nullptr);
  EXPECT_EQ(wakeup_requests().size(), 1u);
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR, kThreadLine), 3u);
  EXPECT_EQ(log.lines().size(), 3u);

  // Once the clock reads again, the next wait asks for a wake-up as before.
  fail_monotonic_reads(0, 0);
  wake_timer_thread();
  ASSERT_TRUE(wait_for_wakeup_requests(2));
  EXPECT_GT(std::stoi(wakeup_requests()[1]), 50000);
  EXPECT_EQ(zamto_timer_cancel(far), 0);
  EXPECT_EQ(live_blocks(), baseline_);
}

}  // namespace
}  // namespace zamto_test
