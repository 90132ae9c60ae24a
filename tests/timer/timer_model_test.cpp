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
#include "log_capture.h"
#include "model_env.h"
#include "model_standins.h"
#include "test_env.h"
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
    set_monotonic(timespec_of(model_.now));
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
      set_monotonic(timespec_of(model_.now));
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

}  // namespace
}  // namespace zamto_test
