#include "thread_standins.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "standin.h"

namespace zamto_test {
namespace {

int failing[3];  // armed errors, by ThreadCall; atomic builtins only (see RUNTIME_SAFE)
std::atomic<bool> create_had_attr{false};
std::atomic<bool> recording{false};
std::atomic<int> usleep_answer{0};
std::mutex setname_mutex;
std::function<void()> setname_hook;
std::mutex sleeps_mutex;
std::vector<SleepCall> sleeps;

// The sanitizers' own runtime sets attribute objects up while it starts a thread, before the
// thread can run instrumented code: what the attribute stand-ins run stays uninstrumented, and
// they find the real calls at load time.
#define RUNTIME_SAFE __attribute__((no_sanitize("thread")))

// The error armed for `call`, consumed; 0 when none is.
RUNTIME_SAFE int take_failure(ThreadCall call) {
  return __atomic_exchange_n(&failing[static_cast<int>(call)], 0, __ATOMIC_SEQ_CST);
}

void record(SleepCall::Kind kind, uint64_t amount) {
  std::lock_guard<std::mutex> lock(sleeps_mutex);
  sleeps.push_back({kind, amount});
}

}  // namespace

void fail_next(ThreadCall call, int err) {
  __atomic_store_n(&failing[static_cast<int>(call)], err, __ATOMIC_SEQ_CST);
}

void on_next_setname(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(setname_mutex);
  setname_hook = std::move(hook);
}

// The hook armed for the next naming call, consumed.
std::function<void()> take_setname_hook() {
  std::lock_guard<std::mutex> lock(setname_mutex);
  return std::exchange(setname_hook, nullptr);
}

bool last_create_had_attr() { return create_had_attr; }

void record_sleeps(bool on, int usleep_result) {
  usleep_answer = usleep_result;
  recording = on;
}

std::vector<SleepCall> recorded_sleeps() {
  std::lock_guard<std::mutex> lock(sleeps_mutex);
  return sleeps;
}

}  // namespace zamto_test

using zamto_test::next_definition;
using zamto_test::ThreadCall;

namespace {
const auto real_attr_init = next_definition(&pthread_attr_init);
const auto real_set_stack_size = next_definition(&pthread_attr_setstacksize);
}  // namespace

ZAMTO_STANDIN RUNTIME_SAFE int pthread_attr_init(pthread_attr_t *attr) noexcept {
  if (const int err = zamto_test::take_failure(ThreadCall::kAttrInit)) return err;
  return real_attr_init(attr);
}

ZAMTO_STANDIN RUNTIME_SAFE int pthread_attr_setstacksize(pthread_attr_t *attr,
                                                        size_t size) noexcept {
  if (const int err = zamto_test::take_failure(ThreadCall::kSetStackSize)) return err;
  return real_set_stack_size(attr, size);
}

ZAMTO_STANDIN int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                void *(*start)(void *), void *arg) noexcept {
  zamto_test::create_had_attr = attr != nullptr;
  if (const int err = zamto_test::take_failure(ThreadCall::kCreate)) return err;
  static const auto create = next_definition(&pthread_create);
  return create(thread, attr, start, arg);
}

ZAMTO_STANDIN int pthread_setname_np(pthread_t thread, const char *name) noexcept {
  if (const std::function<void()> hook = zamto_test::take_setname_hook()) hook();
  static const auto set_name = next_definition(&pthread_setname_np);
  return set_name(thread, name);
}

ZAMTO_STANDIN unsigned int sleep(unsigned int seconds) {
  if (!zamto_test::recording) return next_definition(&sleep)(seconds);
  zamto_test::record(zamto_test::SleepCall::kSeconds, seconds);
  return 1;
}

ZAMTO_STANDIN int usleep(useconds_t usec) {
  if (!zamto_test::recording) return next_definition(&usleep)(usec);
  zamto_test::record(zamto_test::SleepCall::kMicroseconds, usec);
  return zamto_test::usleep_answer;
}
