// The stack check: depth and headroom against the bounds the holder of the handle set, and
// silence for threads the registry did not start.
#include <pthread.h>
#include <stdio.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

struct StackReading {
  uintptr_t current;
  uintptr_t depth;
  uintptr_t headroom;
};

// The stack lines among the captured ones.
std::vector<StackReading> stack_readings(const LogCapture &log) {
  static const char kShape[] = "Current stack 0x%lx, Depth %lu bytes, Headroom %lu bytes\n";
  std::vector<StackReading> readings;
  for (const LogLine &line : log.lines()) {
    unsigned long current = 0, depth = 0, headroom = 0;
    if (line.priority != ANDROID_LOG_DEBUG ||
        sscanf(line.text.c_str(), kShape, &current, &depth, &headroom) != 3)
      continue;
    // Exactly the shape, nothing before or after.
    char again[128];
    snprintf(again, sizeof(again), kShape, current, depth, headroom);
    EXPECT_EQ(line.text, again);
    readings.push_back({current, depth, headroom});
  }
  return readings;
}

struct StackBounds {
  uintptr_t bottom = 0;  // lowest address
  uintptr_t top = 0;     // one past the highest
};

StackBounds own_stack() {
  StackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void *addr = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  bounds.bottom = reinterpret_cast<uintptr_t>(addr);
  bounds.top = bounds.bottom + size;
  return bounds;
}

enum class Layout { kGrowsDown, kGrowsUp, kUnset };

struct CheckRun {
  zamto_thread_s_type *entry;
  Layout layout;
  StackBounds stack;
};

void *check_with_bounds(void *param) {
  auto *run = static_cast<CheckRun *>(param);
  run->stack = own_stack();
  switch (run->layout) {
    case Layout::kGrowsDown:
      run->entry->stack_start = run->stack.top;
      run->entry->stack_limit = run->stack.bottom;
      break;
    case Layout::kGrowsUp:
      run->entry->stack_start = run->stack.bottom;
      run->entry->stack_limit = run->stack.top;
      break;
    case Layout::kUnset:
      break;
  }
  zamto_thread_check_stack();
  exit_once_awaited(run->entry, nullptr);
}

// Runs check_with_bounds on a registered thread and returns what it logged.
std::vector<StackReading> check_on_registered_thread(Layout layout, StackBounds *stack) {
  CheckRun run{zamto_thread_create(0, 0, "checker"), layout, {}};
  EXPECT_NE(run.entry, nullptr);
  if (run.entry == nullptr) return {};
  LogCapture log;
  EXPECT_EQ(zamto_thread_start(run.entry, check_with_bounds, &run), 0);
  EXPECT_EQ(zamto_thread_wait_for_exit(run.entry, nullptr), 0);
  *stack = run.stack;
  return stack_readings(log);
}

TEST(ThreadStackCheck, DepthAndHeadroomFollowTheBoundsGiven) {
  start_library(3);
  for (Layout layout : {Layout::kGrowsDown, Layout::kGrowsUp, Layout::kUnset}) {
    SCOPED_TRACE(static_cast<int>(layout));
    StackBounds stack;
    const std::vector<StackReading> readings = check_on_registered_thread(layout, &stack);
    ASSERT_EQ(readings.size(), 1u);
    const StackReading &r = readings[0];
    EXPECT_GE(r.current, stack.bottom);
    EXPECT_LT(r.current, stack.top);
    switch (layout) {
      case Layout::kGrowsDown:
        EXPECT_EQ(r.depth, stack.top - r.current);
        EXPECT_EQ(r.headroom, r.current - stack.bottom);
        break;
      case Layout::kGrowsUp:
        EXPECT_EQ(r.depth, r.current - stack.bottom);
        EXPECT_EQ(r.headroom, stack.top - r.current);
        break;
      case Layout::kUnset:
        EXPECT_EQ(r.depth, r.current);
        EXPECT_EQ(r.headroom, uintptr_t{0} - r.current);
        break;
    }
  }
}

TEST(ThreadStackCheck, NothingBelowLevelThree) {
  start_library(2);
  StackBounds stack;
  EXPECT_TRUE(check_on_registered_thread(Layout::kGrowsDown, &stack).empty());
}

TEST(ThreadStackCheck, ThreadsTheRegistryDidNotStartLogNothing) {
  start_library(3);
  // An ended registered thread leaves its id in its entry, and a new reservation keeps it; the
  // platform tends to hand that id to the next thread it creates.
  StackBounds stack;
  ASSERT_EQ(check_on_registered_thread(Layout::kGrowsDown, &stack).size(), 1u);
  const pthread_t ended_id = zamto_os_data.thread_table[0].thread_id;
  ASSERT_EQ(zamto_thread_create(0, 0, "holder"), &zamto_os_data.thread_table[0]);

  LogCapture log;
  zamto_thread_check_stack();
  bool reused_id = false;
  std::thread outsider([&reused_id, ended_id] {
    reused_id = pthread_equal(pthread_self(), ended_id) != 0;
    zamto_thread_check_stack();
  });
  outsider.join();
  EXPECT_TRUE(log.lines().empty()) << "outsider has the ended thread's id: " << reused_id;
}

// A checker thread: many checks against bounds that make depth + headroom its own span.
struct Checker {
  zamto_thread_s_type *entry;
  uintptr_t extra;  // added below the stack's bottom, so that the span tells checkers apart
  std::atomic<int> *finished;
  uintptr_t span = 0;
};

constexpr int kChecksPerThread = 200;

void *check_many_times(void *param) {
  auto *checker = static_cast<Checker *>(param);
  const StackBounds stack = own_stack();
  checker->entry->stack_start = stack.top;
  checker->entry->stack_limit = stack.bottom - checker->extra;
  checker->span = stack.top - (stack.bottom - checker->extra);
  for (int i = 0; i < kChecksPerThread; ++i) zamto_thread_check_stack();
  ++*checker->finished;
  zamto_thread_exit(checker->entry, nullptr);
  return nullptr;
}

TEST(ThreadStackCheck, EachThreadReadsItsOwnEntryWhileOthersChange) {
  start_library(3);
  constexpr int kStale = 8;
  constexpr int kCheckers = 8;
  // Entries below the checkers' hold ids of ended threads, which the checkers may get again.
  for (int i = 0; i < kStale; ++i) {
    ASSERT_NE(start_thread("stale", exit_at_once), nullptr);
  }
  for (int i = 0; i < kStale; ++i)
    zamto_thread_wait_for_exit(&zamto_os_data.thread_table[i], nullptr);
  // Keep the stale entries reserved while the checkers take the entries above them.
  for (int i = 0; i < kStale; ++i) ASSERT_NE(zamto_thread_create(0, 0, "holder"), nullptr);

  LogCapture log;
  std::atomic<int> finished{0};
  std::vector<Checker> checkers;
  checkers.reserve(kCheckers);
  for (int k = 0; k < kCheckers; ++k)
    checkers.push_back({zamto_thread_create(0, 0, "checker"), uintptr_t(k + 1) * 64, &finished});
  for (Checker &checker : checkers) {
    ASSERT_EQ(checker.entry, &zamto_os_data.thread_table[kStale + (&checker - &checkers[0])]);
    ASSERT_EQ(zamto_thread_start(checker.entry, check_many_times, &checker), 0);
  }
  // Meanwhile the stale entries are given back and reserved, started and ended again.
  for (int i = 0; i < kStale; ++i) {
    pthread_mutex_lock(&zamto_os_data.thread_mutex);
    zamto_os_data.thread_table[i].in_use = 0;
    pthread_mutex_unlock(&zamto_os_data.thread_mutex);
  }
  while (finished < kCheckers) {
    zamto_thread_s_type *entry = start_thread("churn", exit_at_once);
    ASSERT_NE(entry, nullptr);
    zamto_thread_wait_for_exit(entry, nullptr);
  }
  for (Checker &checker : checkers) zamto_thread_wait_for_exit(checker.entry, nullptr);

  std::map<uintptr_t, int> per_span;
  for (const StackReading &r : stack_readings(log)) ++per_span[r.depth + r.headroom];
  std::map<uintptr_t, int> expected;
  for (const Checker &checker : checkers) expected[checker.span] = kChecksPerThread;
  EXPECT_EQ(per_span, expected);
}

// The stack check after the registry's table was cleared under a running registered thread:
// the thread is no longer in the table, so it logs nothing.
std::atomic<bool> table_cleared{false};

void *check_after_clear(void *) {
  zamto_thread_check_stack();  // still in the table: one line
  while (!table_cleared) sched_yield();
  zamto_thread_check_stack();
  return nullptr;
}

TEST(ThreadStackCheckCleared, ThreadNoLongerInTheTableLogsNothing) {
  start_library(3);
  std::optional<LogCapture> log;
  zamto_thread_s_type *entry = start_thread("cleared", check_after_clear, nullptr, &log);
  ASSERT_NE(entry, nullptr);
  const pthread_t thread = entry->thread_id;
  ASSERT_TRUE(eventually([&log] { return log->any_contains("Current stack"); }));
  zamto_thread_module_init();
  log->clear();
  table_cleared = true;
  // The registry forgot the thread, so the join is this test's own.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_FALSE(log->any_contains("Current stack"));
}

}  // namespace
}  // namespace zamto_test
