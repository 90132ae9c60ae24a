// An expiry and its timer: by the time the expiry is in the queue, its node and the record it
// was sent from are released, so a module that has received it and reads its leak report finds
// only what it still holds.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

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

TEST(TimerExpiry, NodeAndRecordAreReleasedBeforeTheExpiryReachesTheQueue) {
  TempDir dir;
  start_timer_library(dir.path());
  test_thread = pthread_self();
  uint32 before = 0;
  ASSERT_EQ(zamto_get_total_mem_usage(&before), 0);

  zamto_msg_s_type *msg = new_timer_msg();
  probed_size = msg->msg_size;
  ASSERT_NE(zamto_timer_start(0, kTimerQueue, msg), nullptr);
  uint32 id = 0;
  ASSERT_TRUE(receive_id(&id));
  EXPECT_EQ(probed_size.load(), 0u) << "the expiry was not written by the timer thread";
  EXPECT_EQ(total_at_write.load(), before) << "nothing of the timer is left once it is written";
}

}  // namespace
}  // namespace zamto_test
