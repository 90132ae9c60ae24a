// The timer service against a plain sorted-list model of its rules: long random sequences of
// starts, cancels and expiries, with the monotonic clock moved by hand. After every step the
// pending list, its head, the signals given to the timer thread, the wake-up requests it made,
// the messages that arrived and the tracked blocks still live must be exactly what the model
// says. Whatever the service uses to find a node's place, the list must come out as walks from
// the head would leave it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alarm_standins.h"
#include "clock_standin.h"
#include "heap_standin.h"
#include "log_capture.h"
#include "model_env.h"
#include "model_standins.h"
#include "standin.h"
#include "test_env.h"
#include "timer_index.h"  // the library's private index: its entry's layout, see CMakeLists
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// Far enough ahead of the real clock that no wait of the timer thread ever times out by itself.
constexpr int64_t kClockAheadNs = 10LL * 24 * 3600 * 1000 * kNsPerMs;

// The wake-up interval for a head at `expiry` when the clock reads `now`, as the rules compute
// it from seconds and nanoseconds.
int64_t wakeup_ms(int64_t expiry, int64_t now) {
  const struct timespec e = timespec_of(expiry);
  const struct timespec n = timespec_of(now);
  return (static_cast<int64_t>(e.tv_sec) - n.tv_sec) * 1000 +
         (e.tv_nsec + kNsPerMs / 2 - n.tv_nsec) / kNsPerMs;
}

struct Pending {
  const zamto_timer_s_type *node;
  int64_t expiry;
  uint32 msg_id;
};

// The rules, written as plainly as possible.
struct SortedListModel {
  std::vector<Pending> list;
  int64_t now = 0;
  int signals = 0;
  std::vector<std::string> requests;
  std::vector<uint32> arrived;  // ids of the messages sent at expiry, in order
  int not_found = 0;

  // The timer thread after a wake-up: fires everything due, then asks for the next head.
  void thread_wakes() {
    while (!list.empty() && list.front().expiry <= now) {
      arrived.push_back(list.front().msg_id);
      list.erase(list.begin());
    }
    // Less than half a millisecond ahead rounds to 0, which the alarm client never sends.
    if (!list.empty() && wakeup_ms(list.front().expiry, now) > 0)
      requests.push_back(std::to_string(wakeup_ms(list.front().expiry, now)));
  }

  void started(const Pending &p) {
    auto at = list.begin();
    while (at != list.end() && at->expiry <= p.expiry) ++at;
    const bool new_head = at == list.begin();
    list.insert(at, p);
    if (new_head) {
      ++signals;
      thread_wakes();
    }
  }

  void cancelled(const zamto_timer_s_type *handle) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->node != handle) continue;
      list.erase(it);
      return;
    }
    ++not_found;
  }
};

class TimerModel : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    take_alarm_requests();
    ASSERT_TRUE(start_with_queue(dir_.path()));
    model_.now = real_monotonic_ns() + kClockAheadNs;
    set_clock(CLOCK_MONOTONIC, timespec_of(model_.now));
    baseline_blocks_ = live_block_count();
  }

  // Waits for what the model says the timer thread does, then compares everything.
  ::testing::AssertionResult settled(size_t arrived_before) {
    if (!wait_for_wakeup_requests(model_.requests.size()))
      return ::testing::AssertionFailure() << "missing wake-up requests";
    const std::vector<uint32> want(model_.arrived.begin() + static_cast<long>(arrived_before),
                                   model_.arrived.end());
    if (receive_ids(want.size()) != want)
      return ::testing::AssertionFailure() << "other messages arrived";
    if (!queue_empty()) return ::testing::AssertionFailure() << "a message too many arrived";

    // Holding the timer mutex: the thread is inside a wait, done with the step.
    std::vector<const zamto_timer_s_type *> nodes;
    pthread_mutex_lock(&zamto_os_data.timer_mutex);
    for (const zamto_timer_s_type *n = zamto_os_data.timer_list;
         n != nullptr && nodes.size() <= model_.list.size(); n = n->next)
      nodes.push_back(n);
    pthread_mutex_unlock(&zamto_os_data.timer_mutex);
    std::vector<const zamto_timer_s_type *> want_nodes;
    for (const Pending &p : model_.list) want_nodes.push_back(p.node);
    if (nodes != want_nodes) return ::testing::AssertionFailure() << "the list differs";
    if (wakeup_requests() != model_.requests)
      return ::testing::AssertionFailure() << "other wake-up requests";
    if (timer_signal_count() != model_.signals) {
      return ::testing::AssertionFailure()
             << timer_signal_count() << " signals, want " << model_.signals;
    }
    // Two tracked blocks per pending timer: its node and its message.
    if (live_block_count() != baseline_blocks_ + 2 * model_.list.size())
      return ::testing::AssertionFailure() << "a message or node was not released";
    return ::testing::AssertionSuccess();
  }

  void start_one(std::mt19937 &rng) {
    zamto_msg_s_type *msg = new_model_msg();
    ASSERT_NE(msg, nullptr);
    const uint32 id = msg->msg_id;
    int64_t expiry;
    zamto_timer_s_type *handle;
    const int kind = static_cast<int>(rng() % 10);
    if (kind < 3) {
      const uint32 ms = rng() % 5000;
      expiry = model_.now + ms * kNsPerMs;
      handle = zamto_timer_start(ms, kModelQueue, msg);
    } else {
      if (kind < 6 && !model_.list.empty()) {
        expiry = model_.list[rng() % model_.list.size()].expiry;  // one already pending
      } else if (kind == 6) {
        expiry = model_.now - static_cast<int64_t>(rng() % 3000) * kNsPerMs;  // due at once
      } else {
        expiry = model_.now + static_cast<int64_t>(rng());  // up to 4.3 s ahead
      }
      const struct timespec at = timespec_of(expiry);
      handle = zamto_abs_timer_start(&at, kModelQueue, msg);
    }
    ASSERT_NE(handle, nullptr);
    model_.started(Pending{handle, expiry, id});
  }

  TempDir dir_;
  SortedListModel model_;
  size_t baseline_blocks_ = 0;
};

// A random walk of the pending count between empty and a few hundred, so that long and short
// lists, equal expiries, new heads, due starts and late cancels all recur.
TEST_P(TimerModel, RandomSequencesMatchTheSortedListRules) {
  std::mt19937 rng(GetParam());
  LogCapture log;
  std::vector<const zamto_timer_s_type *> gone;  // handles of timers that fired or were cancelled
  size_t target = 300;
  constexpr int kSteps = 4000;

  for (int step = 0; step < kSteps; ++step) {
    if (model_.list.size() >= target) {
      target = rng() % 20;
    } else if (rng() % 200 == 0) {
      target = 50 + rng() % 350;
    }
    const bool growing = model_.list.size() < target;
    const int roll = static_cast<int>(rng() % 100);
    const size_t arrived_before = model_.arrived.size();

    if (roll < (growing ? 70 : 25)) {
      start_one(rng);
    } else if (roll < 85 || model_.list.empty()) {
      const zamto_timer_s_type *handle = nullptr;
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 8 && !model_.list.empty()) {
        handle = model_.list[rng() % model_.list.size()].node;
      } else if (kind < 9 && !gone.empty()) {
        handle = gone[rng() % gone.size()];  // its address may belong to a newer timer by now
      }
      model_.cancelled(handle);
      gone.push_back(handle);
      zamto_timer_cancel(const_cast<zamto_timer_s_type *>(handle));
    } else {
      // Time passes: onto a pending expiry exactly, or by a random amount.
      if (!model_.list.empty() && rng() % 2 == 0) {
        model_.now = model_.list[rng() % std::min<size_t>(model_.list.size(), 6)].expiry;
      } else {
        model_.now += static_cast<int64_t>(rng() % 800) * kNsPerMs + rng() % 1000;
      }
      for (const Pending &p : model_.list)
        if (p.expiry <= model_.now) gone.push_back(p.node);
      set_clock(CLOCK_MONOTONIC, timespec_of(model_.now));
      wake_timer_thread();
      model_.thread_wakes();
    }
    ASSERT_TRUE(settled(arrived_before)) << "after step " << step << " (seed " << GetParam() << ")";
  }
  EXPECT_EQ(static_cast<int>(
                log.count(ANDROID_LOG_ERROR, "OS API: zamto_timer_cancel: timer not found\n")),
            model_.not_found);

  for (const Pending &p : std::vector<Pending>(model_.list))
    zamto_timer_cancel(const_cast<zamto_timer_s_type *>(p.node));
  EXPECT_EQ(live_block_count(), baseline_blocks_);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TimerModel, ::testing::Values(1u, 20261224u, 4242u));

// The pending list when the platform heap refuses the index beside it: while armed, the kit's
// heap stand-in refuses the library every block of the index's sizes. Every start still
// succeeds, every cancel still finds its timer, and the list keeps its exact order, whether the
// index could never be built, was dropped halfway, or was built again later.

// An index entry is its fixed part and then two links (forward and back) per level; the
// buckets are arrays of pointers. Nothing else in the library asks for these sizes while the
// test runs: a timer node is smaller than the entry's fixed part, and the messages here have an
// odd size.
bool is_index_size(size_t size) {
  using Entry = zamto::TimerIndex::Entry;
  if (size <= sizeof(Entry)) return false;
  const size_t links = size - sizeof(Entry);
  return links % (2 * sizeof(Entry *)) == 0 &&
         links / (2 * sizeof(Entry *)) <= static_cast<size_t>(zamto::TimerIndex::kMaxLevel);
}

// Only the library's own requests are refused: the test's and the C++ runtime's go through.
bool is_index_block(const HeapRequest &request) {
  const bool index_size =
      request.zeroed ? request.size == sizeof(void *) : is_index_size(request.size);
  return index_size && called_from_library(request.caller);
}

void refuse_index(bool refused) { refuse_heap_requests(refused ? is_index_block : nullptr); }

constexpr uint32 kOddPayload = 1;

struct StartedTimer {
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
      model_.insert(at, StartedTimer{node, expiry, id});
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
  std::vector<StartedTimer> model_;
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
  for (const StartedTimer &p : model_) ids.push_back(p.msg_id);
  EXPECT_EQ(receive_ids(ids.size()), ids);
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(live_block_count(), baseline);
}

}  // namespace
}  // namespace zamto_test
