// The pending list when the platform heap refuses the index beside it: while armed, the kit's
// heap stand-in refuses the library every block of the index's sizes. Every start still
// succeeds, every cancel still finds its timer, and the list keeps its exact order, whether the
// index could never be built, was dropped halfway, or was built again later.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <vector>

#include "heap_standin.h"
#include "model_env.h"
#include "standin.h"
#include "test_env.h"
#include "timer_index.h"  // the library's private index: its entry's layout, see CMakeLists
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

// An index entry is its fixed part and then one forward link per level; the buckets are
// arrays of pointers. Nothing else in the library asks for these sizes while the test runs: a
// timer node is smaller than the entry's fixed part, and the messages here have an odd size.
bool is_index_size(size_t size) {
  using Entry = zamto::TimerIndex::Entry;
  if (size <= sizeof(Entry)) return false;
  const size_t links = size - sizeof(Entry);
  return links % sizeof(Entry *) == 0 &&
         links / sizeof(Entry *) <= static_cast<size_t>(zamto::TimerIndex::kMaxLevel);
}

// Only the library's own requests are refused: the test's and the C++ runtime's go through.
bool is_index_block(const HeapRequest &request) {
  const bool index_size =
      request.zeroed ? request.size == sizeof(void *) : is_index_size(request.size);
  return index_size && called_from_library(request.caller);
}

void refuse_index(bool refused) { refuse_heap_requests(refused ? is_index_block : nullptr); }


constexpr uint32 kOddPayload = 1;

struct Pending {
  zamto_timer_s_type *node;
  struct timespec expiry;
  uint32 msg_id;
};

bool later(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

class TimerIndexHeap : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced by the test's malloc";
#endif
    ASSERT_TRUE(start_with_queue(dir_.path()));
    ASSERT_TRUE(find_library_code());  // before any stand-in asks, and so that refusals can hit
    zamto_conf.DEBUG_LEVEL = 0;  // the missing alarm service is not what this is about
    clock_gettime(CLOCK_MONOTONIC, &base_);
    base_.tv_sec += 3;  // nothing fires until the last part of the test
    model_.reserve(1000);
  }
  void TearDown() override { refuse_index(false); }

  void start(int n) {
    for (int i = 0; i < n; ++i) {
      struct timespec expiry = base_;
      expiry.tv_nsec = static_cast<long>(rng_() % 7) * 1000000L;  // many equal expiries
      zamto_msg_s_type *msg = new_model_msg(kOddPayload);
      ASSERT_NE(msg, nullptr);
      const uint32 id = msg->msg_id;
      zamto_timer_s_type *node = zamto_abs_timer_start(&expiry, kModelQueue, msg);
      ASSERT_NE(node, nullptr);
      auto at = model_.begin();
      while (at != model_.end() && !later(at->expiry, expiry)) ++at;
      model_.insert(at, Pending{node, expiry, id});
    }
  }

  void cancel(int n) {
    for (int i = 0; i < n && !model_.empty(); ++i) {
      const size_t k = rng_() % model_.size();
      const size_t live = live_block_count();
      EXPECT_EQ(zamto_timer_cancel(model_[k].node), 0);
      EXPECT_EQ(live_block_count(), live - 2) << "the timer was not found";
      model_.erase(model_.begin() + static_cast<long>(k));
    }
  }

  bool list_as_modelled() const {
    pthread_mutex_lock(&zamto_os_data.timer_mutex);
    size_t k = 0;
    bool same = true;
    for (const zamto_timer_s_type *n = zamto_os_data.timer_list; n != nullptr; n = n->next, ++k)
      same = same && k < model_.size() && model_[k].node == n;
    pthread_mutex_unlock(&zamto_os_data.timer_mutex);
    return same && k == model_.size();
  }

  TempDir dir_;
  struct timespec base_;
  std::mt19937 rng_{7};
  std::vector<Pending> model_;
};

TEST_F(TimerIndexHeap, TimersKeepWorkingWhenTheIndexCannotBeHad) {
  const size_t baseline = live_block_count();
  refuse_index(true);  // the index can never be built
  start(150);
  ASSERT_TRUE(list_as_modelled());
  cancel(30);
  ASSERT_TRUE(list_as_modelled());

  refuse_index(false);  // built again once the list has grown enough
  start(200);
  ASSERT_TRUE(list_as_modelled());
  cancel(50);
  ASSERT_TRUE(list_as_modelled());

  refuse_index(true);  // dropped at the next start
  start(20);
  ASSERT_TRUE(list_as_modelled());
  cancel(40);
  ASSERT_TRUE(list_as_modelled());
  refuse_index(false);
  start(60);
  cancel(static_cast<int>(model_.size()) - 25);
  ASSERT_TRUE(list_as_modelled());
  EXPECT_EQ(live_block_count(), baseline + 2 * model_.size());

  // The rest fire in the list's order.
  std::vector<uint32> ids;
  for (const Pending &p : model_) ids.push_back(p.msg_id);
  EXPECT_EQ(receive_ids(ids.size()), ids);
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(live_block_count(), baseline);
}

}  // namespace
}  // namespace zamto_test
