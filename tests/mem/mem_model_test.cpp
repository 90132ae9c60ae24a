// The tracked allocator against a plain linear model of its rules: long random sequences of
// allocations and releases, with the whole table and the tracking flag compared after every
// step. Whatever the allocator uses to find entries quickly, the table must come out exactly as
// scans from entry 0 would leave it.
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "library_env.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace {

constexpr int kEntries = ZAMTO_MEM_TABLE_SIZE;

// The rules, written as plainly as possible.
struct LinearModel {
  zamto_mem_entry_s_type table[kEntries] = {};
  uint8 tracking_off = 0;
  bool malloc_reported = false;
  bool calloc_reported = false;
  int reports = 0;       // leak reports written
  int full_warnings = 0;  // "mem table full" lines written

  int tracked() const { return static_cast<int>(zamto_test::entries_in_use(table)); }

  void init() {
    for (auto &e : table) {
      e.addr = nullptr;
      e.in_use = 0;
    }
    tracking_off = 0;
  }

  void allocated(void *block, const char *file, uint32 line, uint32 size, bool zeroed) {
    if (tracking_off) return;
    for (auto &e : table) {
      if (e.in_use == 0) {
        e = zamto_mem_entry_s_type{block, file, line, size, 1};
        return;
      }
    }
    tracking_off = 1;
    ++full_warnings;
    bool &reported = zeroed ? calloc_reported : malloc_reported;
    if (!reported) {
      reported = true;
      ++reports;
    }
  }

  void released(void *block) {
    for (auto &e : table) {
      if (e.in_use == 1 && e.addr == block) {
        tracking_off = 0;
        e.addr = nullptr;
        e.in_use = 0;
        return;
      }
    }
  }
};

const char *const kFiles[] = {"ipe.c", "imc.c", "iwmm.c", "igsd.c"};

::testing::AssertionResult same_state(const LinearModel &model) {
  if (zamto_os_data.mem_tracking_off != model.tracking_off) {
    return ::testing::AssertionFailure()
           << "flag " << int(zamto_os_data.mem_tracking_off) << " vs " << int(model.tracking_off);
  }
  for (int i = 0; i < kEntries; ++i) {
    const zamto_mem_entry_s_type &got = zamto_os_data.mem_table[i];
    const zamto_mem_entry_s_type &want = model.table[i];
    if (got.addr != want.addr || got.file != want.file || got.line != want.line ||
        got.size != want.size || got.in_use != want.in_use) {
      return ::testing::AssertionFailure()
             << "entry " << i << ": got {" << got.addr << ", " << got.line << ", " << got.size
             << ", " << int(got.in_use) << "} want {" << want.addr << ", " << want.line << ", "
             << want.size << ", " << int(want.in_use) << "}";
    }
  }
  return ::testing::AssertionSuccess();
}

// Where a random walk of the number of live blocks turns. kOverfull runs between a mostly
// empty and an overfull table, so that filling, the flag's transitions, reuse of low entries and
// untracked releases all recur; kFew stays within a few dozen live blocks, crossing again and
// again the counts at which the allocator starts and stops keeping its index.
enum class Walk { kOverfull, kFew };

struct Turns {
  Walk walk;
  bool growing = true;
  int turn_at = 10;  // growing: untracked blocks (kOverfull) or tracked ones (kFew); shrinking:
                     // tracked ones

  // Whether to turn now, with `tracked` and `untracked` blocks live; picks the next turn.
  void update(int tracked, int untracked, std::mt19937 &rng) {
    if (growing) {
      const bool full = walk == Walk::kOverfull ? tracked == kEntries && untracked > turn_at
                                                 : tracked >= turn_at;
      if (!full) return;
      growing = false;
      // At least 1: "fewer than 0 tracked" would never come, and the walk would stay down.
      turn_at = static_cast<int>(walk == Walk::kOverfull ? 1 + rng() % kEntries : 1 + rng() % 3);
    } else if (tracked < turn_at) {
      growing = true;
      turn_at = static_cast<int>(walk == Walk::kOverfull ? rng() % 30 : 4 + rng() % 40);
    }
  }
};

class MemModel : public ::testing::TestWithParam<std::tuple<Walk, uint32_t>> {
 protected:
  void SetUp() override { ASSERT_EQ(zamto_common_init(), 0); }
};

TEST_P(MemModel, RandomSequencesMatchTheLinearRules) {
  const Walk walk = std::get<0>(GetParam());
  const uint32_t seed = std::get<1>(GetParam());
  std::mt19937 rng(seed);
  LinearModel model;
  model.init();
  ASSERT_TRUE(same_state(model));

  zamto_test::LogCapture log;
  std::vector<void *> live;  // tracked or not
  Turns turns{walk};
  constexpr int kSteps = 60000;

  for (int step = 0; step < kSteps; ++step) {
    const int tracked = model.tracked();
    turns.update(tracked, static_cast<int>(live.size()) - tracked, rng);
    const int grow_percent = turns.growing ? 70 : 30;
    const int roll = static_cast<int>(rng() % 100);
    const char *file = kFiles[rng() % 4];
    const uint32 line = rng() % 5000;

    if (roll < 1) {
      zamto_free(nullptr, file, line);
    } else if (step % 20000 == 19999) {
      // Start-up's reset while blocks are live: they become untracked.
      ASSERT_EQ(zamto_mem_module_init(), 0);
      model.init();
    } else if (roll < 2 + grow_percent || live.empty()) {
      const bool zeroed = rng() % 4 == 0;
      void *block;
      uint32 size;
      if (zeroed) {
        const uint32 count = 1 + rng() % 8;
        const uint32 each = 1 + rng() % 16;
        size = count * each;
        block = zamto_calloc(count, each, file, line);
      } else {
        size = 1 + rng() % 128;
        block = zamto_malloc(size, file, line);
      }
      ASSERT_NE(block, nullptr);
      live.push_back(block);
      model.allocated(block, file, line, size, zeroed);
    } else {
      const size_t k = rng() % live.size();
      void *block = live[k];
      live[k] = live.back();
      live.pop_back();
      // Released to the heap after the model has seen it, so the next allocation may reuse it.
      model.released(block);
      zamto_free(block, file, line);
    }
    ASSERT_TRUE(same_state(model)) << "after step " << step << " (seed " << seed << ")";
  }

  // The one-time reports and the warnings match the model's count as well.
  EXPECT_EQ(static_cast<int>(log.count(ANDROID_LOG_WARN, "ZAMTO OS: print out memory leaks:\n")),
            model.reports);
  if (walk == Walk::kOverfull) {
    EXPECT_GT(model.full_warnings, 2) << "the sequence should have filled the table repeatedly";
  }
  int warnings = 0;
  for (const auto &text : log.texts()) {
    warnings += text.rfind("ZAMTO OS: mem table full.", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(warnings, model.full_warnings);

  for (void *b : live) zamto_free(b, __FILE__, __LINE__);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MemModel,
                         ::testing::Combine(::testing::Values(Walk::kOverfull, Walk::kFew),
                                            ::testing::Values(1u, 20240611u, 77777u)),
                         [](const ::testing::TestParamInfo<std::tuple<Walk, uint32_t>> &info) {
                           return std::string(std::get<0>(info.param) == Walk::kOverfull
                                                  ? "Overfull_"
                                                  : "Few_") +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
