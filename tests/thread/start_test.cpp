// Starting a reserved entry: stack sizes, naming, the argument, and every way a start fails.
#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "log_capture.h"
#include "thread_standins.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kLogDebug = ANDROID_LOG_DEBUG;
constexpr int kLogError = ANDROID_LOG_ERROR;

// What a started thread saw of itself before it did anything else.
struct Seen {
  void *arg = nullptr;
  char name[32] = {};
  size_t stack_size = 0;
};

void *report_self(void *param) {
  auto *seen = static_cast<Seen *>(param);
  seen->arg = param;
  pthread_getname_np(pthread_self(), seen->name, sizeof(seen->name));
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen->stack_size);
    pthread_attr_destroy(&attr);
  }
  return param;
}

// Starts report_self on a new entry and collects it.
Seen run_reporting_thread(uint32 flag, uint32 size, const char *name) {
  Seen seen;
  zamto_thread_s_type *entry = zamto_thread_create(flag, size, name);
  EXPECT_NE(entry, nullptr);
  if (entry == nullptr) return seen;
  EXPECT_EQ(zamto_thread_start(entry, report_self, &seen), 0);
  void *result = nullptr;
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, &result), 0);
  EXPECT_EQ(result, &seen);
  return seen;
}

size_t default_stack_size() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(ThreadStart, WithoutAStackSizeNoAttributeObjectIsUsed) {
  struct Case {
    uint32 flag;
    uint32 size;
  };
  const Case cases[] = {{1, 0}, {0, 1u << 20}, {2, 1u << 20}, {0xFFFFFFFFu, 1u << 20}};
  start_library(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " size " << c.size);
    const Seen seen = run_reporting_thread(c.flag, c.size, "plain");
    EXPECT_FALSE(last_create_had_attr());
    EXPECT_EQ(seen.arg, &seen);
    EXPECT_EQ(seen.stack_size, default_stack_size());
  }
}

TEST(ThreadStart, RequestedStackSizeIsGiven) {
  start_library(2);
  const uint32 requested = 256 * 1024;
  ASSERT_NE(requested, default_stack_size());
  const Seen seen = run_reporting_thread(1, requested, "sized");
  EXPECT_TRUE(last_create_had_attr());
  // At least what was asked (a sanitizer's runtime may add room of its own), not the default.
  EXPECT_GE(seen.stack_size, requested);
  EXPECT_NE(seen.stack_size, default_stack_size());
}

TEST(ThreadStart, ThreadRunsUnderItsNameFromTheStart) {
  start_library(4);
  LogCapture log;
  const Seen seen = run_reporting_thread(0, 0, "pf-runner");
  EXPECT_STREQ(seen.name, "pf-runner");
  EXPECT_TRUE(log.contains(kLogDebug,
                           "OS API: zamto_thread_start, setname_np for name pf-runner returned 0 \n"));
}

std::atomic<bool> routine_began{false};

void *note_beginning(void *) {
  routine_began = true;
  return nullptr;
}

TEST(ThreadStart, RoutineWaitsUntilTheThreadIsNamed) {
  start_library(2);
  zamto_thread_s_type *entry = zamto_thread_create(0, 0, "gated");
  ASSERT_NE(entry, nullptr);
  // A routine that ran ahead could end its thread before the naming call uses its id. Give it
  // every chance to run ahead while the naming is held up.
  bool began_before_naming = true;
  on_next_setname([&began_before_naming] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!routine_began && std::chrono::steady_clock::now() < until) sched_yield();
    began_before_naming = routine_began;
  });
  ASSERT_EQ(zamto_thread_start(entry, note_beginning, nullptr), 0);
  EXPECT_FALSE(began_before_naming);
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, nullptr), 0);
  EXPECT_TRUE(routine_began);
}

TEST(ThreadStart, NameTooLongForThePlatformIsOnlyLogged) {
  start_library(4);
  const std::string name = name_of_length(20);
  Seen seen;
  std::optional<LogCapture> log;
  zamto_thread_s_type *entry = start_thread(name.c_str(), report_self, &seen, &log);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(zamto_thread_wait_for_exit(entry, nullptr), 0);
  EXPECT_EQ(seen.arg, &seen);
  EXPECT_STREQ(entry->name, name.c_str());
  EXPECT_TRUE(log->contains(kLogDebug, "OS API: zamto_thread_start, setname_np for name " + name +
                                          " returned " + std::to_string(ERANGE) + " \n"));
}

// "%s:%d]\n" lines of the start in the captured log.
size_t start_trace_lines(const LogCapture &log) {
  size_t traces = 0;
  for (const LogLine &line : log.lines())
    traces += line.priority == kLogDebug &&
              is_text_around_line_number(line.text, "zamto_thread_start:", "]\n");
  return traces;
}

TEST(ThreadStart, TraceLineAtLevelThree) {
  start_library(3);
  LogCapture log;
  run_reporting_thread(0, 0, "traced");
  EXPECT_EQ(start_trace_lines(log), 1u);
}

TEST(ThreadStart, NoTraceLineAtLevelTwo) {
  start_library(2);
  LogCapture log;
  run_reporting_thread(0, 0, "quiet");
  EXPECT_EQ(start_trace_lines(log), 0u);
}

struct FailureCase {
  const char *label;
  bool arm;  // false: the real platform refuses
  fault::Call call;
  int err;
  uint32 stack_size;
  std::string line;
};

TEST(ThreadStart, FailedStartFreesTheEntryAndItsBlock) {
  const FailureCase cases[] = {
      {"attribute object", true, fault::kAttrInit, ENOMEM, 1u << 20,
       "OS API:zamto_thread_start, pthread_attr_init returned error = 12\n"},
      // 1000 bytes is below every platform's PTHREAD_STACK_MIN: glibc's 16 KiB on x86-64 and
      // 128 KiB on arm64, bionic's 16 KiB on LP64 and 8 KiB on LP32. A size between bionic's
      // and glibc's arm64 minimum would be refused under emulation and taken on a device.
      {"stack size refused by the platform", false, fault::kAttrSetstacksize, EINVAL, 1000,
       "OS API:zamto_thread_start, pthread_attr_setstacksize for stack_size = 1000 returned "
       "error = 22\n"},
      {"creation, default stack", true, fault::kPthreadCreate, EAGAIN, 0,
       "OS API: zamto_thread_start, pthread_create returned error = 11\n"},
      {"creation, own stack size", true, fault::kPthreadCreate, EPERM, 1u << 20,
       "OS API: zamto_thread_start, pthread_create returned error = 1\n"},
  };
  start_library(2);
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.label);
    zamto_thread_s_type *entry = zamto_thread_create(1, c.stack_size, "doomed");
    ASSERT_EQ(entry, &zamto_os_data.thread_table[0]);
    uint32 usage_before = 0;
    zamto_get_total_mem_usage(&usage_before);
    entry->owned_block = zamto_malloc(48, __FILE__, __LINE__);
    ASSERT_NE(entry->owned_block, nullptr);

    if (c.arm) fault::arm(c.call, 1, c.err);
    LogCapture log;
    Seen seen;
    EXPECT_EQ(zamto_thread_start(entry, report_self, &seen), c.err);
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.line});
    EXPECT_TRUE(log.contains(kLogError, c.line));
    EXPECT_FALSE(entry_in_use(entry));
    EXPECT_EQ(entry->owned_block, nullptr);
    uint32 usage_after = 0;
    zamto_get_total_mem_usage(&usage_after);
    EXPECT_EQ(usage_after, usage_before);
    EXPECT_EQ(seen.arg, nullptr);
    // Nothing half-reserved stays behind: a wait finds the entry free.
    EXPECT_EQ(zamto_thread_wait_for_exit(entry, nullptr), 22);
  }
}

}  // namespace
}  // namespace zamto_test
