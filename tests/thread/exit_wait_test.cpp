// Ending a registered thread and waiting for it: who reclaims the thread, and what the waiter
// gets back.
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "thread_standins.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kLogDebug = ANDROID_LOG_DEBUG;

void *const kUntouched = reinterpret_cast<void *>(0x5a5a);

void *exit_with_handle_once_awaited(void *handle) {
  exit_once_awaited(static_cast<zamto_thread_s_type *>(handle), handle);
}

void *return_without_exit(void *handle) { return handle; }

TEST(ThreadExitWait, WaitBeforeExitCollectsTheReturnValue) {
  start_library(3);
  std::optional<LogCapture> log;
  zamto_thread_s_type *entry =
      start_thread("awaited", exit_with_handle_once_awaited, nullptr, &log);
  ASSERT_NE(entry, nullptr);
  void *result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 0);
  EXPECT_EQ(result, entry);
  EXPECT_FALSE(entry_in_use(entry));
  EXPECT_TRUE(log->contains(kLogDebug, "OS API: zamto_thread_wait_for_exit thread_index = 0\n"));
  EXPECT_TRUE(log->contains(kLogDebug, "OS API: thread exit for thread_index = 0\n"));
}

TEST(ThreadExitWait, WaitAfterExitReturns22AndStoresNothing) {
  start_library(2);
  ASSERT_NE(zamto_thread_create(0, 0, "first"), nullptr);
  zamto_thread_s_type *entry = start_thread("gone", exit_at_once);
  ASSERT_EQ(entry, &zamto_os_data.thread_table[1]);
  ASSERT_TRUE(eventually([entry] { return !entry_in_use(entry); }));
  void *result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 22);
  EXPECT_EQ(result, kUntouched);
}

TEST(ThreadExitWait, WaitOnAnEntryNotInUseReturns22AtOnce) {
  start_library(3);
  zamto_thread_s_type *never_reserved = &zamto_os_data.thread_table[7];
  LogCapture log;
  void *result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(never_reserved, &result), 22);
  EXPECT_EQ(zamto_thread_wait_for_exit(never_reserved, nullptr), 22);
  EXPECT_EQ(result, kUntouched);
  EXPECT_EQ(log.texts(), std::vector<std::string>(
                             2, "OS API: zamto_thread_wait_for_exit thread_index = 7\n"));
}

TEST(ThreadExitWait, ThreadReturningWithoutExitKeepsItsEntryAndIsStillCollected) {
  start_library(2);
  zamto_thread_s_type *entry = start_thread("returns", return_without_exit);
  ASSERT_NE(entry, nullptr);
  void *result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 0);
  EXPECT_EQ(result, entry);
  EXPECT_TRUE(entry_in_use(entry));
  EXPECT_NE(zamto_thread_create(0, 0, "next"), entry);
  // Collected already: a second wait must not join it again.
  result = kUntouched;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 22);
  EXPECT_EQ(result, kUntouched);
  EXPECT_EQ(joins_begun(), 1);
}

// Spins a few times, differently per thread and round, so that exits land before, during and
// after the waits.
void *exit_after_a_while(void *handle) {
  const auto spins = reinterpret_cast<uintptr_t>(handle) / sizeof(zamto_thread_s_type) % 7;
  for (uintptr_t i = 0; i < spins * spins; ++i) sched_yield();
  zamto_thread_exit(static_cast<zamto_thread_s_type *>(handle), handle);
  return nullptr;
}

TEST(ThreadExitWait, ExitAndWaitRaceLeavesExactlyOneReclaimer) {
  start_library(2);
  constexpr int kRounds = 60;
  constexpr int kWaiters = 4;
  std::atomic<int> joined{0};
  std::atomic<int> found_gone{0};
  std::atomic<int> wrong{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<zamto_thread_s_type *> entries;
    for (int i = 0; i < ZAMTO_THREAD_TABLE_SIZE; ++i) {
      zamto_thread_s_type *entry = zamto_thread_create(0, 0, "racer");
      ASSERT_NE(entry, nullptr);
      entries.push_back(entry);
    }
    // Every entry has one waiter; the waiters run side by side, each waiting on an entry as
    // soon as its thread has been started, while later entries are still being started.
    std::atomic<int> started{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&, w] {
        for (int i = w; i < ZAMTO_THREAD_TABLE_SIZE; i += kWaiters) {
          while (started.load(std::memory_order_acquire) <= i) sched_yield();
          void *result = kUntouched;
          // Null places for the return value too, in every other round.
          void **place = round % 2 == 0 ? &result : nullptr;
          const int rc = zamto_thread_wait_for_exit(entries[i], place);
          if (rc == 0 && (place == nullptr || result == entries[i]))
            ++joined;
          else if (rc == 22 && result == kUntouched)
            ++found_gone;
          else
            ++wrong;
        }
      });
    }
    for (zamto_thread_s_type *entry : entries) {
      EXPECT_EQ(zamto_thread_start(entry, exit_after_a_while, entry), 0);
      started.fetch_add(1, std::memory_order_release);
    }
    for (std::thread &waiter : waiters) waiter.join();
    for (zamto_thread_s_type *entry : entries) ASSERT_FALSE(entry_in_use(entry));
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(joined + found_gone, kRounds * ZAMTO_THREAD_TABLE_SIZE);
}

}  // namespace
}  // namespace zamto_test
