// Reserving entries: the full table, reuse of the lowest free entry, names and the fields set.
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "thread_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kLogDebug = ANDROID_LOG_DEBUG;
constexpr int kLogWarn = ANDROID_LOG_WARN;
constexpr int kLogError = ANDROID_LOG_ERROR;

// Points into the library's own table, so comparing a returned pointer with it also checks the
// index chosen.
zamto_thread_s_type *entry_at(int index) { return &zamto_os_data.thread_table[index]; }

// The name is the one stored in the entry, so a cut name appears here in its cut form.
std::string created_line(const std::string &name, int index) {
  return "OS API: zamto_thread_create thread " + name + " created on index = " +
         std::to_string(index) + "\n";
}

TEST(ThreadReserve, TwentyFirstReservationIsRefused) {
  start_library(2);
  // Reservations on a fresh table must take the entries in index order, with none skipped.
  for (int i = 0; i < ZAMTO_THREAD_TABLE_SIZE; ++i)
    ASSERT_EQ(zamto_thread_create(0, 0, "worker"), entry_at(i)) << i;

  LogCapture log;
  EXPECT_EQ(zamto_thread_create(0, 0, "one too many"), nullptr);
  // Comparing the whole log also shows that the refused call wrote no "created" line.
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"OS API: zamto_thread_create, number of threads exceeds 20\n"});
  EXPECT_TRUE(log.contains(kLogError, "OS API: zamto_thread_create, number of threads exceeds 20\n"));
  // The refused call must not have overwritten an entry that is already taken.
  for (const auto &entry : zamto_os_data.thread_table) EXPECT_STREQ(entry.name, "worker");
}

TEST(ThreadReserve, LowestEntryFreedByAnExitIsReusedFirst) {
  start_library(2);
  for (int i = 0; i < ZAMTO_THREAD_TABLE_SIZE; ++i) ASSERT_NE(zamto_thread_create(0, 0, "w"), nullptr);
  // Entry 12 is freed before entry 5, so handing entries out in the order they were freed would
  // return 12 first and fail below.
  for (int index : {12, 5}) {
    ASSERT_EQ(zamto_thread_start(entry_at(index), exit_at_once, entry_at(index)), 0);
    // Joined or already detached: either way the entry is free once this returns.
    zamto_thread_wait_for_exit(entry_at(index), nullptr);
    ASSERT_FALSE(entry_in_use(entry_at(index)));
  }

  LogCapture log;
  EXPECT_EQ(zamto_thread_create(0, 0, "again"), entry_at(5));
  EXPECT_EQ(zamto_thread_create(0, 0, "again"), entry_at(12));
  // Both freed entries are taken again, so the table is full once more.
  EXPECT_EQ(zamto_thread_create(0, 0, "again"), nullptr);
  EXPECT_TRUE(log.contains(kLogWarn, created_line("again", 5)));
  EXPECT_TRUE(log.contains(kLogWarn, created_line("again", 12)));
}

struct NameCase {
  const char *label;
  bool null_name;
  size_t length;
  std::string stored;  // empty: the given name itself
  bool warned;
};

TEST(ThreadReserve, NamesAreCopiedBoundedAndCutsAreReported) {
  // Expected for both the 24 and the 40 character case, which relies on name_of_length giving the
  // same first 23 characters at each of these lengths.
  const std::string n23 = name_of_length(23);
  const NameCase cases[] = {
      {"empty", false, 0, "", false},
      {"short", false, 5, "", false},
      {"23 characters", false, 23, "", false},
      {"24 characters", false, 24, n23, true},
      {"40 characters", false, 40, n23, true},
      {"null", true, 0, "unknown", false},
  };
  start_library(2);
  // No entry is given back between cases, so each case lands one entry further on.
  int index = 0;
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string given = name_of_length(c.length);
    // A length of 5 expects the given name back, a length of 24 expects n23, and the null case
    // expects "unknown".
    const std::string stored = c.stored.empty() && !c.null_name ? given : c.stored;
    LogCapture log;
    zamto_thread_s_type *entry = zamto_thread_create(0, 0, c.null_name ? nullptr : given.c_str());
    ASSERT_EQ(entry, entry_at(index));
    EXPECT_EQ(std::string(entry->name), stored);

    std::vector<std::string> expected;
    if (c.warned) {
      // The source line in the warning is the copy's own; only its shape is fixed.
      const std::vector<LogLine> lines = log.lines();
      // Must stop the test on a mismatch, since the checks below index into lines.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].priority, kLogWarn);
      // The warning quotes the full name as given, while the "created" line that follows shows the
      // stored one.
      EXPECT_TRUE(is_text_around_line_number(lines[0].text, "zamto_thread_create]",
                                             " " + given + " was truncated!!"))
          << lines[0].text;
      // The warning's text was checked just above; adding it here lets the full comparison fix the
      // order and number of lines.
      expected.push_back(lines[0].text);
    }
    expected.push_back(created_line(stored, index));
    EXPECT_EQ(log.texts(), expected);
    EXPECT_TRUE(log.contains(kLogWarn, created_line(stored, index)));
    ++index;
  }
}

TEST(ThreadReserve, ReservationSetsItsFieldsAndKeepsTheOldThreadId) {
  struct StackCase {
    uint32 flag;
    uint32 size;
    uint32 stored;
  };
  // Only a flag of exactly 1 stores the size. The cases 2 and 0xFFFFFFFF would fail if any nonzero
  // flag were accepted.
  const StackCase cases[] = {
      {1, 65536, 65536}, {1, 0, 0}, {0, 65536, 0}, {2, 65536, 0}, {0xFFFFFFFFu, 65536, 0},
  };
  start_library(2);
  for (const StackCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " size " << c.size);
    // What an earlier occupant could have left behind in the free entry.
    zamto_thread_s_type *entry = entry_at(0);
    // The id of a live thread, so that pthread_equal below compares valid ids.
    const pthread_t old_id = pthread_self();
    entry->thread_id = old_id;
    // Each leftover from here on differs from the value expected after the reservation, so a field
    // that is not set shows up.
    entry->detach_on_exit = 0;
    entry->stack_limit = 0x1000;
    entry->stack_start = 0x2000;
    entry->owned_block = entry;
    entry->stack_size = 777;

    ASSERT_EQ(zamto_thread_create(c.flag, c.size, "fields"), entry);
    EXPECT_EQ(entry->in_use, 1);
    EXPECT_EQ(entry->detach_on_exit, 1);
    EXPECT_EQ(entry->stack_size, c.stored);
    EXPECT_EQ(entry->stack_limit, 0u);
    EXPECT_EQ(entry->stack_start, 0u);
    EXPECT_EQ(entry->owned_block, nullptr);
    // The id is the one leftover that a reservation must not touch.
    EXPECT_TRUE(pthread_equal(entry->thread_id, old_id));
    // Give the entry back the way a failed start does.
    pthread_mutex_lock(&zamto_os_data.thread_mutex);
    // If it stayed reserved, the next case would be given entry 1 and its first assertion would
    // fail.
    entry->in_use = 0;
    pthread_mutex_unlock(&zamto_os_data.thread_mutex);
  }
}

// How many "%s:%d\n" trace lines one reservation writes at this debug level.
size_t trace_lines_of_one_reservation(int level) {
  start_library(level);
  LogCapture log;
  EXPECT_NE(zamto_thread_create(0, 0, "traced"), nullptr);
  size_t traces = 0;
  // The "created" line is captured as well, so a trace line is recognised by both its priority and
  // its shape.
  for (const LogLine &line : log.lines())
    traces += line.priority == kLogDebug &&
              is_text_around_line_number(line.text, "zamto_thread_create:", "\n");
  return traces;
}

TEST(ThreadReserve, TraceLineAtLevelFour) { EXPECT_EQ(trace_lines_of_one_reservation(4), 1u); }

// With the test above, this places the threshold between levels 3 and 4.
TEST(ThreadReserve, NoTraceLineAtLevelThree) { EXPECT_EQ(trace_lines_of_one_reservation(3), 0u); }

}  // namespace
}  // namespace zamto_test
