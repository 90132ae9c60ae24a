// The stack check after the registry's table was cleared under a running registered thread:
// the thread is no longer in the table, so it logs nothing.
#include <pthread.h>

#include <atomic>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

std::atomic<bool> table_cleared{false};

void *check_after_clear(void *) {
  zamto_thread_check_stack();  // still in the table: one line
  while (!table_cleared) sched_yield();
  zamto_thread_check_stack();
  return nullptr;
}

TEST(ThreadStackCheckCleared, ThreadNoLongerInTheTableLogsNothing) {
  start_library(3);
  zamto_thread_s_type *entry = zamto_thread_create(0, 0, "cleared");
  ASSERT_NE(entry, nullptr);
  LogCapture log;
  ASSERT_EQ(zamto_thread_start(entry, check_after_clear, nullptr), 0);
  const pthread_t thread = entry->thread_id;
  ASSERT_TRUE(eventually([&log] { return log.any_contains("Current stack"); }));
  zamto_thread_module_init();
  log.clear();
  table_cleared = true;
  // The registry forgot the thread, so the join is this test's own.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_FALSE(log.any_contains("Current stack"));
}

}  // namespace
}  // namespace zamto_test
