#include "thread_standins.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<bool> create_had_attr{false};
std::atomic<bool> recording{false};
std::atomic<int> usleep_answer{0};
std::mutex setname_mutex;
std::function<void()> setname_hook;
std::mutex sleeps_mutex;
std::vector<SleepCall> sleeps;
std::atomic<int> joins{0};
std::atomic<int> joins_blocked{0};

void record(SleepCall::Kind kind, uint64_t amount) {
  std::lock_guard<std::mutex> lock(sleeps_mutex);
  sleeps.push_back({kind, amount});
}

}  // namespace

void on_next_setname(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(setname_mutex);
  setname_hook = std::move(hook);
}

// The hook armed for the next naming call, consumed.
std::function<void()> take_setname_hook() {
  std::lock_guard<std::mutex> lock(setname_mutex);
  // The hook is moved out under the lock but run by the caller after the lock is released, so a
  // hook may itself arm the next one without a deadlock.
  return std::exchange(setname_hook, nullptr);
}

bool last_create_had_attr() { return create_had_attr; }

void record_sleeps(bool on, int usleep_result) {
  // The answer is stored before recording starts, so a thread that sees recording on also finds
  // the answer meant for it. Lines recorded earlier are kept when recording is turned on again.
  usleep_answer = usleep_result;
  recording = on;
}

std::vector<SleepCall> recorded_sleeps() {
  std::lock_guard<std::mutex> lock(sleeps_mutex);
  return sleeps;
}

int joins_begun() { return joins; }
int joins_in_progress() { return joins_blocked; }

}  // namespace zamto_test

using zamto_test::next_definition;

// The attribute stand-ins find the real calls at load time, since the sanitizer runtime may call
// them first from a thread it is still starting.
namespace {
// Looked up while the executable's globals are initialised, not in a function-local static, whose
// first use would run a guarded initialisation inside the attribute call.
const auto real_attr_init = next_definition(&pthread_attr_init);
const auto real_set_stack_size = next_definition(&pthread_attr_setstacksize);
}  // namespace

ZAMTO_STANDIN ZAMTO_RUNTIME_SAFE int pthread_attr_init(pthread_attr_t *attr) noexcept {
  ZAMTO_FAULT_RETURN_ERROR(fault::kAttrInit);
  return real_attr_init(attr);
}

ZAMTO_STANDIN ZAMTO_RUNTIME_SAFE int pthread_attr_setstacksize(pthread_attr_t *attr,
                                                              size_t size) noexcept {
  ZAMTO_FAULT_RETURN_ERROR(fault::kAttrSetstacksize);
  return real_set_stack_size(attr, size);
}

ZAMTO_STANDIN int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                void *(*start)(void *), void *arg) noexcept {
  zamto_test::create_had_attr = attr != nullptr;
  ZAMTO_FAULT_RETURN_ERROR(fault::kPthreadCreate);
  static const auto create = next_definition(&pthread_create);
  return create(thread, attr, start, arg);
}

ZAMTO_STANDIN int pthread_setname_np(pthread_t thread, const char *name) noexcept {
  // Runs on the thread that makes the naming call, before the name is set, and holds that call up
  // until the hook returns.
  if (const std::function<void()> hook = zamto_test::take_setname_hook()) hook();
  static const auto set_name = next_definition(&pthread_setname_np);
  return set_name(thread, name);
}

ZAMTO_STANDIN unsigned int sleep(unsigned int seconds) {
  if (!zamto_test::recording) return next_definition(&sleep)(seconds);
  zamto_test::record(zamto_test::SleepCall::kSeconds, seconds);
  // Returns at once with one second left, which is how sleep reports that a signal cut it short. A
  // caller that sleeps again for the remainder is therefore recorded again each time.
  return 1;
}

ZAMTO_STANDIN int usleep(useconds_t usec) {
  if (!zamto_test::recording) return next_definition(&usleep)(usec);
  zamto_test::record(zamto_test::SleepCall::kMicroseconds, usec);
  return zamto_test::usleep_answer;
}

ZAMTO_STANDIN int pthread_join(pthread_t thread, void **retval) {
  static const auto real_join = next_definition(&pthread_join);
  // This total only grows, while joins_blocked falls again when the real join returns. It is
  // raised first, so a test can briefly see a join begun that is not yet counted as in progress.
  ++zamto_test::joins;
  ++zamto_test::joins_blocked;
  const int result = real_join(thread, retval);
  --zamto_test::joins_blocked;
  return result;
}

ZAMTO_STANDIN int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  ZAMTO_FAULT_RETURN_ERROR(fault::kMutexInit);
  return next_definition(&pthread_mutex_init)(mutex, attr);
}

ZAMTO_STANDIN int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) {
  ZAMTO_FAULT_RETURN_ERROR(fault::kCondInit);
  using CondInit = int (*)(pthread_cond_t *, const pthread_condattr_t *);
  // The C library has two versions of it, and an unversioned look-up may give the old one;
  // ThreadSanitizer's own stand-in has to be reached without a version.
  static const CondInit next = []() -> CondInit {
#ifndef ZAMTO_TEST_TSAN
    if (void *versioned = dlvsym(RTLD_NEXT, "pthread_cond_init", "GLIBC_2.3.2"))
      return reinterpret_cast<CondInit>(versioned);
#endif
    return next_definition(&pthread_cond_init);
  }();
  return next(cond, attr);
}

ZAMTO_STANDIN int pthread_condattr_setclock(pthread_condattr_t *attr, clockid_t clock) {
  ZAMTO_FAULT_RETURN_ERROR(fault::kCondattrSetclock);
  return next_definition(&pthread_condattr_setclock)(attr, clock);
}
