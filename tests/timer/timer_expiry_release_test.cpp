// An expiry and its timer: by the time the expiry is in the queue, its node and the record it
// was sent from are released, so a module that has received it and reads its leak report finds
// only what it still holds.
#include <stdint.h>

#include <atomic>

#include <gtest/gtest.h>

#include "file_standins.h"
#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

std::atomic<uint32> total_at_write{0};

// Runs in the timer thread, at its write of the expiry.
void note_total() {
  uint32 total = 0;
  zamto_get_total_mem_usage(&total);
  total_at_write = total;
}

TEST(TimerExpiry, NodeAndRecordAreReleasedBeforeTheExpiryReachesTheQueue) {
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
  EXPECT_EQ(total_at_write.load(), before) << "nothing of the timer is left once it is written";
}

}  // namespace
}  // namespace zamto_test
