// Expiries and wake-up intervals computed on programmed monotonic clock readings. The readings
// are small, so every deadline lies in the real clock's past and each timed wait ends at once.
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm_test_server.h"
#include "clock_standin.h"
#include "log_capture.h"
#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

TEST(TimerClock, RelativeStartAddsTheDelayWithOneCarry) {
  TempDir dir;
  start_timer_library(dir.path(), 4);
  struct Case {
    struct timespec now;
    uint32 msec;
    const char *logged;  // msec, now and expiry as the start logs them
  };
  const std::vector<Case> cases = {
      {{100, 500000000}, 1999, "msec = 1999, CURTIME 100 500000000 TIMER 102 499000000"},
      {{100, 0}, 0, "msec = 0, CURTIME 100 0 TIMER 100 0"},
      {{100, 999999999}, 1, "msec = 1, CURTIME 100 999999999 TIMER 101 999999"},
      {{100, 1000000}, 999, "msec = 999, CURTIME 100 1000000 TIMER 101 0"},
      {{7, 250000000}, 4294967295u, "msec = -1, CURTIME 7 250000000 TIMER 4294974 545000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logged);
    zamto_msg_s_type *msg = zamto_msg_alloc(1, kUncreatedQueue, MSG_TYPE_IPE_RUN_PF, 0,
                                            __FILE__, __LINE__);
    const uint32 id = msg->msg_id;
    program_monotonic(pthread_self(), {c.now});
    LogCapture log;
    EXPECT_NE(zamto_timer_start(c.msec, kUncreatedQueue, msg), nullptr);
    EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, std::string("OS API: zamto_timer_start ") +
                                                    c.logged + ", msg id = " +
                                                    std::to_string(id) + "\n"));
  }
}

// Each row: the timer thread reads `now`, and the head expires at `expiry`.
struct IntervalCase {
  const char *name;
  struct timespec now;
  struct timespec expiry;
  int32 interval;  // the wake-up request it makes
};

const IntervalCase kIntervalCases[] = {
    {"0.4 ms left", {5, 0}, {5, 400000}, 0},
    {"1.5 ms left", {5, 0}, {5, 1500000}, 2},
    {"borrow across a second", {9, 999999999}, {10, 100}, 1},
    {"half a millisecond rounds up", {10, 500000000}, {11, 0}, 501},
    {"whole seconds", {5, 0}, {8, 0}, 3000},
    {"the largest request", {-2147479, 353500000}, {5, 0}, 2147483647},
    {"one millisecond beyond it", {-2147479, 352500000}, {5, 0}, 2147483647},
    {"beyond 32 bits", {-4294963, 0}, {5, 0}, 2147483647},
};

TEST(TimerClock, WakeUpIntervalRoundsToTheNearestMillisecondAndClamps) {
  TempDir dir;
  start_timer_library(dir.path());
  AlarmTestServer server(alarm_path(dir.path()));
  for (const IntervalCase &c : kIntervalCases) {
    SCOPED_TRACE(c.name);
    const size_t requests = server.count();
    program_monotonic(zamto_os_data.timer_thread_id, {c.now});
    LogCapture log;
    zamto_msg_s_type *msg = new_timer_msg();
    const uint32 id = msg->msg_id;
    ASSERT_NE(zamto_abs_timer_start(&c.expiry, kTimerQueue, msg), nullptr);
    uint32 got = 0;
    ASSERT_TRUE(receive_id(&got));  // fired after its one timed wait
    EXPECT_EQ(got, id);
    if (c.interval > 0) {
      ASSERT_TRUE(server.wait_for_count(requests + 1));
      EXPECT_EQ(server.requests().back(), std::to_string(c.interval));
    } else {
      EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR,
                               "alarm_notify_wakeup_interval: Wakeup time in past 0\n"));
      EXPECT_EQ(server.count(), requests);
    }
  }
  EXPECT_EQ(server.count(), std::size(kIntervalCases) - 1);
}

}  // namespace
}  // namespace zamto_test
