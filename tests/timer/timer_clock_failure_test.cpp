// The timer service when the monotonic clock cannot be read: a start that needs the time now
// refuses and leaves the message with its caller; the timer thread logs, keeps every pending
// timer, asks for no wake-up it cannot compute, and still fires each timer once its deadline has
// passed by the condition wait's own clock.
#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "alarm_standins.h"
#include "fault_arms.h"
#include "log_capture.h"
#include "model_env.h"
#include "model_standins.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr char kThreadLine[] =
    "OS API: zamto_timer_thread_start_routine clock_gettime failed with error 22\n";

class TimerClockFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    take_alarm_requests();
    ASSERT_TRUE(start_with_queue(dir_.path()));
    baseline_ = live_block_count();
  }
  TempDir dir_;
  size_t baseline_ = 0;
};

TEST_F(TimerClockFailure, RelativeStartRefusesAndLeavesTheMessageWithTheCaller) {
  zamto_msg_s_type *msg = new_model_msg();
  LogCapture log;
  fault::arm(fault::kClockGettime, 1, EINVAL, fault::of_clock(CLOCK_MONOTONIC));
  EXPECT_EQ(zamto_timer_start(100, kModelQueue, msg), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "OS API: zamto_timer_start clock_gettime failed with error 22\n"});
  EXPECT_EQ(log.lines().at(0).priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  EXPECT_EQ(timer_signal_count(), 0);
  EXPECT_EQ(live_block_count(), baseline_ + 1);  // the message, still the caller's
  zamto_msg_free(msg, __FILE__, __LINE__);
  EXPECT_EQ(live_block_count(), baseline_);
}

TEST_F(TimerClockFailure, TimerThreadKeepsTheListAndFiresAtEachDeadline) {
  zamto_timer_s_type *far = zamto_timer_start(60000, kModelQueue, new_model_msg());
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(wait_for_wakeup_requests(1));

  LogCapture log;
  const struct timespec first_at = timespec_of(real_monotonic_ns() + 150000000);
  const struct timespec second_at = timespec_of(real_monotonic_ns() + 250000000);
  const fault::Arm clock_fails =
      fault::arm(fault::kClockGettime, fault::from(1), EINVAL, fault::of_clock(CLOCK_MONOTONIC));
  zamto_msg_s_type *first = new_model_msg();
  zamto_msg_s_type *second = new_model_msg();
  const uint32 first_id = first->msg_id;
  const uint32 second_id = second->msg_id;
  // One new head, so one wake-up: each failed read below then stands for one wait.
  ASSERT_NE(zamto_abs_timer_start(&first_at, kModelQueue, first), nullptr);
  ASSERT_NE(zamto_abs_timer_start(&second_at, kModelQueue, second), nullptr);
  EXPECT_EQ(receive_ids(2), (std::vector<uint32>{first_id, second_id}));

  // Only the 60 s timer is left, and the thread waits for it without a wake-up request.
  EXPECT_EQ(live_block_count(), baseline_ + 2);
  EXPECT_EQ(zamto_os_data.timer_list, far);
  EXPECT_EQ(far->next, nullptr);
  EXPECT_EQ(wakeup_requests().size(), 1u);
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR, kThreadLine), 3u);
  EXPECT_EQ(log.lines().size(), 3u);

  // Once the clock reads again, the next wait asks for a wake-up as before.
  clock_fails.disarm();
  wake_timer_thread();
  ASSERT_TRUE(wait_for_wakeup_requests(2));
  EXPECT_GT(std::stoi(wakeup_requests()[1]), 50000);
  EXPECT_EQ(zamto_timer_cancel(far), 0);
  EXPECT_EQ(live_block_count(), baseline_);
}

}  // namespace
}  // namespace zamto_test
