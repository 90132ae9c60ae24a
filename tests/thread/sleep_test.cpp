// Millisecond sleeps, on stand-ins for the platform's sleep calls so that nothing waits.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "thread_standins.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

SleepCall seconds(uint64_t n) { return {SleepCall::kSeconds, n}; }
SleepCall micros(uint64_t n) { return {SleepCall::kMicroseconds, n}; }

// One request, the platform calls it must lead to in order, and its single log line.
struct SleepCase {
  uint64 msecs;
  std::vector<SleepCall> calls;
  std::string line;
};

TEST(ThreadSleep, LongSleepsAreSplitIntoSecondsAndTheRest) {
  constexpr uint64 kMost = std::numeric_limits<uint64>::max();
  // The split depends on whether the microseconds fit in 32 bits, whose maximum is 4294967295.
  // 4294967 ms is 4294967000 us and stays one call; 4294968 ms would be 4294968000 us, so it
  // becomes 4294 s and 968000 us.
  const SleepCase cases[] = {
      {0, {micros(0)}, "OS API: thread sleep for = 0 sec, 0 ms\n"},
      {1500, {micros(1500000)}, "OS API: thread sleep for = 1 sec, 500 ms\n"},
      {4294967, {micros(4294967000u)}, "OS API: thread sleep for = 4294 sec, 967 ms\n"},
      {4294968, {seconds(4294), micros(968000)}, "OS API: thread sleep for = 4294 sec, 968 ms\n"},
      {5000000, {seconds(5000), micros(0)}, "OS API: thread sleep for = 5000 sec, 0 ms\n"},
      {4294967295000u, {seconds(4294967295u), micros(0)},
       "OS API: thread sleep for = 4294967295 sec, 0 ms\n"},
      // Whole seconds beyond what one sleep takes are clamped; the log shows their low 32 bits.
      {kMost, {seconds(4294967295u), micros(615000)},
       "OS API: thread sleep for = " + std::to_string(static_cast<uint32>(kMost / 1000)) +
           " sec, 615 ms\n"},
  };
  start_library(4);
  record_sleeps(true);
  for (const SleepCase &c : cases) {
    SCOPED_TRACE(c.msecs);
    // The record keeps growing from case to case, so only the calls after this count belong to the
    // current one.
    const size_t before = recorded_sleeps().size();
    LogCapture log;
    EXPECT_EQ(zamto_thread_sleep_msecs(c.msecs), 0);
    // Held in one copy, because each call returns a new vector and both iterators must come from
    // the same one.
    const std::vector<SleepCall> all = recorded_sleeps();
    EXPECT_EQ(std::vector<SleepCall>(all.begin() + before, all.end()), c.calls);
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.line});
    EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, c.line));
  }
  record_sleeps(false);
}

TEST(ThreadSleep, ReturnsTheLastMicrosecondSleepsResult) {
  start_library(2);
  // A signal cut the microsecond sleep short; the seconds' own result is not looked at.
  record_sleeps(true, -1);
  // 20 ms needs only the microsecond call; the next request is long enough to be split.
  EXPECT_EQ(zamto_thread_sleep_msecs(20), -1);
  EXPECT_EQ(zamto_thread_sleep_msecs(4294968), -1);
  record_sleeps(true, 0);
  EXPECT_EQ(zamto_thread_sleep_msecs(4294968), 0);
  record_sleeps(false);
}

TEST(ThreadSleep, NoLogBelowLevelFour) {
  start_library(3);
  record_sleeps(true);
  LogCapture log;
  // The same length writes a line at level 4 in the first test.
  EXPECT_EQ(zamto_thread_sleep_msecs(1500), 0);
  EXPECT_TRUE(log.lines().empty());
  record_sleeps(false);
}

}  // namespace
}  // namespace zamto_test
