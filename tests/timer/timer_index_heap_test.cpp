// The pending list when the platform heap refuses the index beside it: a stand-in for malloc
// and calloc refuses every block of the index's sizes while armed. Every start still succeeds,
// every cancel still finds its timer, and the list keeps its exact order, whether the index
// could never be built, was dropped halfway, or was built again later.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <random>
#include <vector>

#include "test_env.h"
#include "zamto_os_api.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#endif
#endif

namespace {

std::atomic<bool> refuse_index{false};

// The index's entries are 48 bytes and 8 per level, up to 16 levels; its buckets are arrays
// of pointers. Nothing else in the library asks for these sizes while the test runs.
bool is_index_size(size_t size) { return size >= 56 && size <= 176 && size % 8 == 0; }

}  // namespace

#ifndef ZAMTO_TEST_SANITIZED_HEAP
// The sanitizers own the heap in their builds; a stand-in beside them would split it in two.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" __attribute__((visibility("default"))) void *malloc(size_t size) {
  if (refuse_index && is_index_size(size)) return nullptr;
  return __libc_malloc(size);
}
extern "C" __attribute__((visibility("default"))) void *calloc(size_t count, size_t size) {
  if (refuse_index && size == sizeof(void *)) return nullptr;
  return __libc_calloc(count, size);
}
#endif

namespace zamto_test {
namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IPE;
constexpr int kQueueIndex = 1;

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
    zamto_common_init();
    zamto_conf.DEBUG_LEVEL = 0;  // the missing alarm service is not what this is about
    snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/zamto_pipe_",
             dir_.path().c_str());
    ASSERT_EQ(zamto_msg_queue_create(kQueue), 0);
    clock_gettime(CLOCK_MONOTONIC, &base_);
    base_.tv_sec += 3;  // nothing fires until the last part of the test
    model_.reserve(1000);
  }
  void TearDown() override { refuse_index = false; }

  void start(int n) {
    for (int i = 0; i < n; ++i) {
      struct timespec expiry = base_;
      expiry.tv_nsec = static_cast<long>(rng_() % 7) * 1000000L;  // many equal expiries
      zamto_msg_s_type *msg =
          zamto_msg_alloc(kQueue, kQueue, MSG_TYPE_IPE_RUN_PF, 4, __FILE__, __LINE__);
      ASSERT_NE(msg, nullptr);
      const uint32 id = msg->msg_id;
      zamto_timer_s_type *node = zamto_abs_timer_start(&expiry, kQueue, msg);
      ASSERT_NE(node, nullptr);
      auto at = model_.begin();
      while (at != model_.end() && !later(at->expiry, expiry)) ++at;
      model_.insert(at, Pending{node, expiry, id});
    }
  }

  void cancel(int n) {
    for (int i = 0; i < n && !model_.empty(); ++i) {
      const size_t k = rng_() % model_.size();
      const size_t live = live_blocks();
      EXPECT_EQ(zamto_timer_cancel(model_[k].node), 0);
      EXPECT_EQ(live_blocks(), live - 2) << "the timer was not found";
      model_.erase(model_.begin() + static_cast<long>(k));
    }
  }

  static size_t live_blocks() {
    size_t n = 0;
    for (const zamto_mem_entry_s_type &e : zamto_os_data.mem_table) n += e.in_use;
    return n;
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
  const size_t baseline = live_blocks();
  refuse_index = true;  // the index can never be built
  start(150);
  ASSERT_TRUE(list_as_modelled());
  cancel(30);
  ASSERT_TRUE(list_as_modelled());

  refuse_index = false;  // built again once the list has grown enough
  start(200);
  ASSERT_TRUE(list_as_modelled());
  cancel(50);
  ASSERT_TRUE(list_as_modelled());

  refuse_index = true;  // dropped at the next start
  start(20);
  ASSERT_TRUE(list_as_modelled());
  cancel(40);
  ASSERT_TRUE(list_as_modelled());
  refuse_index = false;
  start(60);
  cancel(static_cast<int>(model_.size()) - 25);
  ASSERT_TRUE(list_as_modelled());
  EXPECT_EQ(live_blocks(), baseline + 2 * model_.size());

  // The rest fire in the list's order.
  for (const Pending &p : model_) {
    struct pollfd fd = {zamto_os_data.msg_queue_rd_fd[kQueueIndex], POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 30000), 1);
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_id, p.msg_id);
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  EXPECT_EQ(live_blocks(), baseline);
}

}  // namespace
}  // namespace zamto_test
