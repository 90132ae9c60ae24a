// Which waits reach the platform's join: only one per started thread, and never one for an
// entry without a thread. Whatever handles its callers pass, the library joins no thread twice.
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_standins.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

void *const kUntouched = reinterpret_cast<void *>(0x5a5a);

TEST(ThreadWaitClaim, EntryWithoutAStartedThreadReturns22WithoutJoining) {
  start_library(2);
  // Never started: its id is whatever the table held.
  zamto_thread_s_type *fresh = zamto_thread_create(0, 0, "fresh");
  ASSERT_NE(fresh, nullptr);
  fresh->thread_id = pthread_self();  // joining it would deadlock
  // Started once, ended through the registry, reserved again: its id is an ended thread's.
  zamto_thread_s_type *reused = start_thread("reused", exit_at_once);
  ASSERT_NE(reused, nullptr);
  ASSERT_TRUE(eventually([reused] { return !entry_in_use(reused); }));
  ASSERT_EQ(zamto_thread_create(0, 0, "again"), reused);

  for (zamto_thread_s_type *entry : {fresh, reused}) {
    void *result = kUntouched;
    EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 22);
    EXPECT_EQ(result, kUntouched);
  }
  EXPECT_EQ(joins_begun(), 0);
}

std::atomic<bool> release_held{false};

void *return_when_released(void *arg) {
  while (!release_held) sched_yield();
  return arg;
}

TEST(ThreadWaitClaim, SecondWaitWhileTheFirstJoinsReturns22AtOnce) {
  start_library(2);
  zamto_thread_s_type *entry = start_thread("held", return_when_released);
  ASSERT_NE(entry, nullptr);
  void *first_result = kUntouched;
  int first_rc = -1;
  std::thread first([&] { first_rc = zamto_thread_wait_for_exit(entry, &first_result); });
  ASSERT_TRUE(eventually([] { return joins_in_progress() == 1; }));

  void *second_result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &second_result), 22);
  EXPECT_EQ(second_result, kUntouched);
  EXPECT_EQ(joins_begun(), 1);

  release_held = true;
  first.join();
  EXPECT_EQ(first_rc, 0);
  EXPECT_EQ(first_result, entry);
}

// Creators that each reserve, start and wait, over and over, on a shared table: a thread that
// exits before its creator waits frees its entry, which another creator may reserve and start
// at once, so a late wait meets the next occupant. Every thread must still be reclaimed exactly
// once (ThreadSanitizer reports a double join and a thread never joined nor detached).
TEST(ThreadWaitClaim, LateWaitsAmongManyCreatorsNeverJoinAThreadTwice) {
  start_library(2);
  constexpr int kCreators = 12;
  constexpr int kRounds = 300;
  std::atomic<int> collected{0};
  std::atomic<int> refused{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> creators;
  for (int c = 0; c < kCreators; ++c) {
    creators.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        zamto_thread_s_type *entry = zamto_thread_create(0, 0, "churn");
        if (entry == nullptr || zamto_thread_start(entry, exit_at_once, entry) != 0) {
          ++wrong;
          return;
        }
        if (round % 3 == 0) sched_yield();  // lets the thread end first now and then
        void *result = kUntouched;
        const int rc = zamto_thread_wait_for_exit(entry, &result);
        // A late wait may collect the entry's next occupant, which returns the same handle.
        if (rc == 0 && result == entry)
          ++collected;
        else if (rc == 22 && result == kUntouched)
          ++refused;
        else
          ++wrong;
      }
    });
  }
  for (std::thread &creator : creators) creator.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(collected + refused, kCreators * kRounds);
  EXPECT_EQ(joins_begun(), collected + kCreators) << "one join per collection, and the creators'";
  for (const zamto_thread_s_type &entry : zamto_os_data.thread_table)
    EXPECT_FALSE(entry_in_use(&entry));
}

}  // namespace
}  // namespace zamto_test
