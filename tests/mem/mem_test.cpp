// Tracked allocation: table updates, the full-table sequence, the reports, the fatal requests.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "mem_test_util.h"
#include "zamto_os_api.h"

namespace {

using mem_test::live_entries;
using mem_test::not_tracked_line;
using mem_test::table_full_line;

const char kLeakHeader[] = "ZAMTO OS: print out memory leaks:\n";

class MemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zamto_common_init(), 0); }
  void TearDown() override {
    for (void *b : blocks_) zamto_free(b, __FILE__, __LINE__);
  }
  // Allocates and remembers the block for release at the end of the test.
  void *keep(void *block) {
    blocks_.push_back(block);
    return block;
  }
  // Fills every free entry with tracked blocks of 1 byte.
  void fill_table() {
    while (live_entries() < ZAMTO_MEM_TABLE_SIZE) keep(zamto_malloc(1, "fill.c", 1));
  }
  std::vector<void *> blocks_;
};

TEST_F(MemTest, InitClearsAddressAndUseButKeepsTheRest) {
  zamto_mem_entry_s_type &e = zamto_os_data.mem_table[17];
  static int dummy;
  e = zamto_mem_entry_s_type{&dummy, "old.c", 99, 123, 1};
  zamto_os_data.mem_tracking_off = 1;
  zamto_conf.DEBUG_LEVEL = 4;
  zamto_test::LogCapture log;

  EXPECT_EQ(zamto_mem_module_init(), 0);

  EXPECT_EQ(e.addr, nullptr);
  EXPECT_EQ(e.in_use, 0);
  EXPECT_STREQ(e.file, "old.c");
  EXPECT_EQ(e.line, 99u);
  EXPECT_EQ(e.size, 123u);
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 0);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"OS API: zamto_mem_module_init returned 0\n"});
  // The entry is free again, for the index as well as for the table.
  EXPECT_EQ(keep(zamto_malloc(4, "a.c", 1)), zamto_os_data.mem_table[0].addr);
}

TEST_F(MemTest, AllocationTakesTheLowestFreeEntry) {
  void *a = keep(zamto_malloc(10, "a.c", 11));
  void *b = zamto_malloc(20, "b.c", 22);
  void *c = keep(zamto_calloc(3, 5, "c.c", 33));
  const auto &t = zamto_os_data.mem_table;
  EXPECT_EQ(t[0].addr, a);
  EXPECT_EQ(t[1].addr, b);
  EXPECT_EQ(t[2].addr, c);
  EXPECT_STREQ(t[2].file, "c.c");
  EXPECT_EQ(t[2].line, 33u);
  EXPECT_EQ(t[2].size, 15u);
  EXPECT_EQ(t[2].in_use, 1);

  EXPECT_EQ(zamto_free(b, "x.c", 1), 0);
  EXPECT_EQ(t[1].addr, nullptr);
  EXPECT_EQ(t[1].in_use, 0);
  EXPECT_STREQ(t[1].file, "b.c") << "a free entry keeps its old file, line and size";
  EXPECT_EQ(t[1].size, 20u);

  void *d = keep(zamto_malloc(7, "d.c", 44));
  EXPECT_EQ(t[1].addr, d);
  EXPECT_EQ(t[1].size, 7u);
  EXPECT_EQ(live_entries(), 3);
}

TEST_F(MemTest, CallocReturnsZeroedBytes) {
  // Dirty the heap first so that a missing clear would show.
  void *dirty = malloc(4096);
  memset(dirty, 0xA5, 4096);
  free(dirty);
  auto *p = static_cast<unsigned char *>(keep(zamto_calloc(64, 64, "z.c", 1)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(MemTest, ReleasingNullLogsAndReleasesNothing) {
  zamto_conf.DEBUG_LEVEL = 4;
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_free(nullptr, "n.c", 1), 0);
  EXPECT_EQ(log.texts(), std::vector<std::string>{not_tracked_line(nullptr)});
}

TEST_F(MemTest, ReleasingAnUntrackedBlockStillReleasesIt) {
  void *tracked = keep(zamto_malloc(8, "t.c", 1));
  void *foreign = malloc(8);  // never seen by the table; the leak checker sees it released
  zamto_conf.DEBUG_LEVEL = 4;
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_free(foreign, "f.c", 2), 0);
  EXPECT_EQ(log.texts(), std::vector<std::string>{not_tracked_line(foreign)});
  EXPECT_EQ(zamto_os_data.mem_table[0].addr, tracked);
  EXPECT_EQ(live_entries(), 1);
}

// Only a caller that hands a tracked block to plain free() can make the heap return the same
// address while the table still holds it; the release then clears the lower entry first,
// whether the address comes back into an entry below the stale one or above it. With a few
// blocks live the table is scanned, with more the allocator's index answers.
struct HeldTwiceCase {
  int held_before;   // tracked blocks live before the case starts
  bool comes_below;  // the address comes back into an entry below the stale one
};

class MemHeldTwice : public MemTest, public ::testing::WithParamInterface<HeldTwiceCase> {};

TEST_P(MemHeldTwice, IsClearedLowestEntryFirst) {
  const int base = GetParam().held_before;
  const bool below = GetParam().comes_below;
  for (int i = 0; i < base; ++i) keep(zamto_malloc(8, "held.c", 1));
  // Entries base and base + 1: the other block, of another size, sits below `a` or above it.
  void *other = below ? zamto_malloc(100, "other.c", 1) : nullptr;
  void *a = zamto_malloc(24, "a.c", 1);
  if (!below) other = zamto_malloc(100, "other.c", 1);
  free(a);  // the caller's mistake: the table still holds the address
  if (below) zamto_free(other, "other.c", 2);
  const int stale = below ? base + 1 : base;
  const int fresh = below ? base : base + 2;
  void *b = zamto_malloc(24, "b.c", 2);
  if (b != a) {
    zamto_free(b, __FILE__, __LINE__);
    if (!below) zamto_free(other, __FILE__, __LINE__);
    GTEST_SKIP() << "the heap did not hand the address out again (a sanitizer's quarantine)";
  }
  ASSERT_EQ(zamto_os_data.mem_table[fresh].addr, a);
  zamto_free(b, "b.c", 3);
  const int lower = stale < fresh ? stale : fresh;
  const int upper = stale < fresh ? fresh : stale;
  EXPECT_EQ(zamto_os_data.mem_table[lower].in_use, 0);
  EXPECT_EQ(zamto_os_data.mem_table[upper].in_use, 1);
  EXPECT_EQ(zamto_os_data.mem_table[upper].addr, a);
  // The other blocks are still found, and released, as before.
  if (!below) zamto_free(other, "other.c", 2);
  for (void *block : blocks_) zamto_free(block, __FILE__, __LINE__);
  blocks_.clear();
  EXPECT_EQ(live_entries(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemHeldTwice,
                         ::testing::Values(HeldTwiceCase{0, true}, HeldTwiceCase{0, false},
                                           HeldTwiceCase{40, true}, HeldTwiceCase{40, false}),
                         [](const ::testing::TestParamInfo<HeldTwiceCase> &info) {
                           return std::string(info.param.held_before == 0 ? "Scanned" : "Indexed") +
                                  (info.param.comes_below ? "_ComesBackBelow" : "_ComesBackAbove");
                         });

// One block left behind at entry n while the blocks around it go, then the table filled again:
// every entry but the one still held is given out in order, and tracking never stops early,
// wherever n lies against the point where the allocator changes how it looks entries up.
class MemOneLeftBehind : public MemTest, public ::testing::WithParamInterface<int> {};

TEST_P(MemOneLeftBehind, TheTableStillFillsToTheEnd) {
  const int n = GetParam();
  std::vector<void *> around;
  for (int i = 0; i < n; ++i) around.push_back(zamto_malloc(8, "around.c", 1));
  void *left = keep(zamto_malloc(8, "left.c", 1));
  for (void *block : around) zamto_free(block, __FILE__, __LINE__);
  ASSERT_EQ(zamto_os_data.mem_table[n].addr, left);

  zamto_test::LogCapture log;
  for (int i = 1; i < ZAMTO_MEM_TABLE_SIZE; ++i) keep(zamto_malloc(1, "fill.c", 1));
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 0);
  EXPECT_TRUE(log.lines().empty());
  for (int i = 0; i < ZAMTO_MEM_TABLE_SIZE; ++i)
    ASSERT_EQ(zamto_os_data.mem_table[i].addr, blocks_[i < n ? i + 1 : i == n ? 0 : i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Entries, MemOneLeftBehind,
                         ::testing::Values(0, 3, 8, 14, 15, 16, 17, 63, 64, 500));

TEST_F(MemTest, NotTrackedLineIsDebugOnly) {
  zamto_conf.DEBUG_LEVEL = 3;
  zamto_test::LogCapture log;
  zamto_free(nullptr, "n.c", 1);
  zamto_free(malloc(8), "f.c", 2);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemTest, UsageTotalCountsTrackedBlocksOnly) {
  keep(zamto_malloc(10, "u.c", 1));
  keep(zamto_malloc(20, "u.c", 2));
  keep(zamto_calloc(3, 10, "u.c", 3));
  void *foreign = malloc(100);
  zamto_free(foreign, "u.c", 4);
  zamto_test::LogCapture log;
  uint32 total = 0;
  EXPECT_EQ(zamto_get_total_mem_usage(&total), 0);
  EXPECT_EQ(total, 60u);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"ZAMTO OS: Total Memory usage cnt=3 total-size=60\n"});

  log.clear();
  EXPECT_EQ(zamto_get_total_mem_usage(nullptr), -1);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemTest, LeakReportFollowsTableOrderAfterReuse) {
  void *first = zamto_malloc(5, "first.c", 10);
  keep(zamto_malloc(6, "second.c", 20));
  zamto_free(first, __FILE__, __LINE__);
  keep(zamto_malloc(7, "third.c", 30));  // reuses entry 0
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_show_leak(), 0);
  const std::vector<std::string> expected = {
      kLeakHeader,
      "ZAMTO OS: Memory leak number #1,  third.c:30 size=7\n",
      "ZAMTO OS: Memory leak number #2,  second.c:20 size=6\n",
      "ZAMTO OS: Total Memory leak cnt=2 total-size=13\n",
  };
  EXPECT_EQ(log.texts(), expected);
  for (const auto &line : log.lines()) EXPECT_EQ(line.priority, ANDROID_LOG_WARN);
}

TEST_F(MemTest, NullFileNameIsKeptAndReportedSafely) {
  void *p = keep(zamto_malloc(9, nullptr, 5));
  EXPECT_EQ(zamto_os_data.mem_table[0].addr, p);
  EXPECT_EQ(zamto_os_data.mem_table[0].file, nullptr);
  zamto_test::LogCapture log;
  zamto_show_leak();
  EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "ZAMTO OS: Memory leak number #1,  (null):5 size=9\n"));
}

TEST_F(MemTest, ReportsAreSilentBelowWarnLevel) {
  keep(zamto_malloc(9, "q.c", 5));
  zamto_conf.DEBUG_LEVEL = 1;
  zamto_test::LogCapture log;
  uint32 total = 0;
  zamto_show_leak();
  zamto_get_total_mem_usage(&total);
  zamto_print_mem_end_mark();
  EXPECT_EQ(total, 9u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemTest, FullTableSequenceWithOneTimeReports) {
  fill_table();
  ASSERT_EQ(zamto_os_data.mem_tracking_off, 0);
  zamto_test::LogCapture log;

  // The first allocation to find the table full: warning, then malloc's leak report.
  void *untracked = keep(zamto_malloc(3, "over.c", 1));
  ASSERT_NE(untracked, nullptr);
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 1);
  std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 1u + 1u + ZAMTO_MEM_TABLE_SIZE + 1u);
  EXPECT_EQ(texts[0], table_full_line(untracked));
  EXPECT_EQ(texts[1], kLeakHeader);
  EXPECT_EQ(texts[2], "ZAMTO OS: Memory leak number #1,  fill.c:1 size=1\n");
  EXPECT_EQ(texts[1001], "ZAMTO OS: Memory leak number #1000,  fill.c:1 size=1\n");
  EXPECT_EQ(texts[1002], "ZAMTO OS: Total Memory leak cnt=1000 total-size=1000\n");

  // While tracking is off nothing searches and nothing is written, calloc included.
  log.clear();
  keep(zamto_malloc(3, "over.c", 2));
  keep(zamto_calloc(2, 2, "over.c", 3));
  EXPECT_TRUE(log.lines().empty());
  for (const auto &e : zamto_os_data.mem_table) ASSERT_STRNE(e.file, "over.c");

  // Releasing an untracked block does not resume tracking; releasing a tracked one does.
  zamto_free(untracked, __FILE__, __LINE__);
  blocks_.erase(blocks_.begin() + ZAMTO_MEM_TABLE_SIZE);
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 1);
  void *seventh = zamto_os_data.mem_table[7].addr;
  zamto_free(seventh, __FILE__, __LINE__);
  blocks_.erase(blocks_.begin() + 7);
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 0);
  void *again = keep(zamto_malloc(4, "again.c", 4));
  EXPECT_EQ(zamto_os_data.mem_table[7].addr, again);

  // calloc finding the table full for the first time writes its own report.
  log.clear();
  void *zeroed = keep(zamto_calloc(1, 8, "over.c", 5));
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 1);
  texts = log.texts();
  ASSERT_EQ(texts.size(), 1u + 1u + ZAMTO_MEM_TABLE_SIZE + 1u);
  EXPECT_EQ(texts[0], table_full_line(zeroed));
  EXPECT_EQ(texts[1], kLeakHeader);
  EXPECT_EQ(texts[9], "ZAMTO OS: Memory leak number #8,  again.c:4 size=4\n");

  // From now on each allocator only warns at every change of the flag to 1.
  for (int round = 0; round < 2; ++round) {
    log.clear();
    zamto_free(again, __FILE__, __LINE__);
    blocks_.erase(std::find(blocks_.begin(), blocks_.end(), again));
    again = keep(zamto_malloc(4, "again.c", 6));
    EXPECT_EQ(zamto_os_data.mem_table[7].addr, again);
    void *over = keep(round == 0 ? zamto_malloc(1, "over.c", 7) : zamto_calloc(1, 1, "over.c", 7));
    EXPECT_EQ(log.texts(), std::vector<std::string>{table_full_line(over)}) << round;
  }
}

TEST_F(MemTest, TableFullWarningIsGatedAtWarnLevel) {
  fill_table();
  zamto_conf.DEBUG_LEVEL = 1;
  zamto_test::LogCapture log;
  keep(zamto_malloc(3, "over.c", 1));
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 1);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemTest, ThreadsAllocatingAtOnceLeaveAConsistentTable) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::vector<void *> mine;
      uint32_t state = 12345u + t;
      for (int i = 0; i < kRounds; ++i) {
        state = state * 1103515245u + 12345u;
        // Hover around 300 live blocks per thread: the table fills and drains.
        if (mine.size() < 200 || (mine.size() < 400 && (state >> 16) % 2 == 0)) {
          mine.push_back(zamto_malloc(1 + (state >> 20) % 64, "thread.c", t));
        } else {
          const size_t k = (state >> 8) % mine.size();
          zamto_free(mine[k], "thread.c", t);
          mine[k] = mine.back();
          mine.pop_back();
        }
      }
      for (void *b : mine) zamto_free(b, "thread.c", t);
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(live_entries(), 0);
  for (const auto &e : zamto_os_data.mem_table) ASSERT_EQ(e.addr, nullptr);
  // The index agrees: allocation starts over at entry 0.
  zamto_os_data.mem_tracking_off = 0;
  void *p = keep(zamto_malloc(1, "after.c", 1));
  EXPECT_EQ(zamto_os_data.mem_table[0].addr, p);
}

// Requests that end the process, at debug level 0 and at 2 (where the warning comes first).
struct FatalCase {
  const char *name;
  bool zeroed;
  uint32 count;
  uint32 size;
  const char *warning_then_assertion;  // death-message pattern at level 2
  const char *assertion;               // death-message pattern at level 0
};

const FatalCase kFatalCases[] = {
    {"MallocZero", false, 0, 0, "zamto_malloc:f.c\\[7\\]: WARNING zero-size memory allocation",
     "Assertion `size != 0' failed"},
    {"CallocZeroCount", true, 0, 8, "zamto_calloc:f.c\\[7\\]: WARNING zero-size memory allocation",
     "Assertion `\\(total_size != 0\\)' failed"},
    {"CallocZeroSize", true, 8, 0, "zamto_calloc:f.c\\[7\\]: WARNING zero-size memory allocation",
     "Assertion `\\(total_size != 0\\)' failed"},
    // 2^16 x 2^16 wraps to exactly 0 in 32 bits: the zero-total case, not an overflow.
    {"CallocWrapsToZero", true, 65536, 65536,
     "zamto_calloc:f.c\\[7\\]: WARNING zero-size memory allocation",
     "Assertion `\\(total_size != 0\\)' failed"},
    // Products that do not fit: failing is safer than a block smaller than asked for.
    {"CallocOverflow", true, 65536, 65537, "ZAMTO OS: memory allocation failed",
     "Assertion `0' failed"},
    {"CallocOverflowLarge", true, UINT32_MAX, 2, "ZAMTO OS: memory allocation failed",
     "Assertion `0' failed"},
};

// Shown by name in the test list, not as bytes.
void PrintTo(const FatalCase &c, std::ostream *out) { *out << c.name; }

class MemFatal : public ::testing::TestWithParam<FatalCase> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(zamto_common_init(), 0);
  }
  static void request(const FatalCase &c) {
    if (c.zeroed) {
      zamto_calloc(c.count, c.size, "f.c", 7);
    } else {
      zamto_malloc(c.size, "f.c", 7);
    }
  }
};

TEST_P(MemFatal, EndsTheProcessAtEveryLevel) {
  const FatalCase &c = GetParam();
  const std::string at_level_2 = std::string(c.warning_then_assertion) + "[^\a]*" + c.assertion;
  EXPECT_DEATH(
      {
        zamto_conf.DEBUG_LEVEL = 2;
        request(c);
      },
      at_level_2);
  EXPECT_DEATH(
      {
        zamto_conf.DEBUG_LEVEL = 0;
        request(c);
      },
      c.assertion);
}

INSTANTIATE_TEST_SUITE_P(Requests, MemFatal, ::testing::ValuesIn(kFatalCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
