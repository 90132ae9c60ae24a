// Heap exhaustion, shown by the kit's heap stand-in failing one chosen size.
#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include "heap_standin.h"
#include "log_capture.h"
#include "mem_test_util.h"
#include "standin.h"
#include "zamto_os_api.h"

namespace {

// An odd size nothing else in the process asks for.
constexpr size_t kFailingSize = 777773;
// Makes the heap refuse requests of exactly kFailingSize bytes and checks how the tracked
// allocator answers: zamto_malloc logs an error and returns null, while zamto_calloc ends the
// process. The fixture installs the refusal before it starts the library, and the tests then ask
// for that size.
constexpr const char kHeapLine[] = "ZAMTO OS: memory allocation failed \n";

// Comparing the product refuses 1 x 777773 and 777773 x 1 alike; the calloc test uses both.
bool is_failing_size(const zamto_test::HeapRequest &request) {
  return request.count * request.size == kFailingSize;
}

class MemHeapFailure : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced by the test's malloc";
#endif
    // Runs each death test in a freshly started process, which passes through this SetUp again and
    // so gets the refusal too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zamto_test::refuse_heap_requests(is_failing_size);
    ASSERT_EQ(zamto_common_init(), 0);
  }
};

TEST_F(MemHeapFailure, MallocReturnsNullAndLeavesTheTableAlone) {
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_malloc(kFailingSize, "h.c", 1), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{kHeapLine});
  EXPECT_EQ(log.lines().at(0).priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(mem_test::live_entries(), 0);
  // A released entry keeps its file name, so null here shows that the entry was not even written
  // briefly.
  EXPECT_EQ(zamto_os_data.mem_table[0].file, nullptr);
}

TEST_F(MemHeapFailure, MallocFailureIsLoggedFromErrorLevel) {
  zamto_conf.DEBUG_LEVEL = 0;
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_malloc(kFailingSize, "h.c", 1), nullptr);
  EXPECT_TRUE(log.lines().empty());
  zamto_conf.DEBUG_LEVEL = 1;
  EXPECT_EQ(zamto_malloc(kFailingSize, "h.c", 1), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{kHeapLine});
}

TEST_F(MemHeapFailure, CallocEndsTheProcess) {
  EXPECT_DEATH(zamto_calloc(1, kFailingSize, "h.c", 2),
               "memory allocation failed[^\a]*Assertion `0' failed");
  EXPECT_DEATH(
      {
        zamto_conf.DEBUG_LEVEL = 0;
        zamto_calloc(kFailingSize, 1, "h.c", 3);
      },
      "Assertion `0' failed");
}

}  // namespace
