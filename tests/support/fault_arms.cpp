#include "fault_arms.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "standin.h"

namespace fault {
namespace {

struct SweptCall {
  Call call;
  const char *name;
  int err;
};
// A read is interrupted as a signal interrupts a blocking pipe read; a write finds the pipe full,
// as a non-blocking write does when the receiver lags.
constexpr SweptCall kSwept[] = {
    {kMalloc, "malloc", ENOMEM},
    {kOpen, "open", EACCES},
    {kRead, "read", EINTR},
    {kWrite, "write", EAGAIN},
    {kClose, "close", EIO},
    {kFstat, "fstat", EIO},
    {kLstat, "lstat", EIO},
    {kMkfifo, "mkfifo", EACCES},
    {kChmod, "chmod", EPERM},
    {kFchownat, "fchownat", EPERM},
    {kGetgrnam, "getgrnam", EIO},
    {kSocket, "socket", EMFILE},
    {kConnect, "connect", ECONNREFUSED},
    {kSend, "send", EPIPE},
    {kPthreadCreate, "pthread_create", EAGAIN},
    {kMutexInit, "pthread_mutex_init", EAGAIN},
    {kCondInit, "pthread_cond_init", EAGAIN},
    {kCondattrSetclock, "pthread_condattr_setclock", EINVAL},
    {kClockGettime, "clock_gettime", EINVAL},
    {kFdopen, "fdopen", ENOMEM},
};

// Whether the sweep can fail the call in this build: a sanitizer's heap cannot be taken over.
bool swept_here(Call call) {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
  if (call == kMalloc) return false;
#endif
  return call != kCallCount;
}

// One arm. What arm() writes before it sets `active` never changes again, and a slot is never
// reused, so a stand-in that saw `active` reads the rest without a lock. The stand-ins reach the
// arms from threads that the sanitizer runtime is still starting (see ZAMTO_RUNTIME_SAFE), so
// everything shared here is read and written with the compiler's atomic builtins.
struct Slot {
  Call call;
  Nth nth{0};
  Matcher matcher;
  Outcome outcome{0};
  pid_t pid;
  int active;
  uint64_t calls;
  int fired;
  long failed_argument;
};
constexpr int kSlots = 64;  // arms per process, far more than any test case makes
Slot slots[kSlots];
int slots_used = 0;
int arms_of[kCallCount];  // active arms of each call: most calls see none

ZAMTO_RUNTIME_SAFE bool matches(const Matcher &matcher, long argument) {
  switch (matcher.kind) {
    case Matcher::kAny:
      return true;
    case Matcher::kFlagsInclude:
      return (argument & matcher.value) == matcher.value;
    case Matcher::kAccessMode:
      return (argument & O_PATH) == 0 && (argument & O_ACCMODE) == matcher.value;
    case Matcher::kEquals:
      return argument == matcher.value;
    case Matcher::kAbove:
      return argument > matcher.value;
  }
  return false;
}

// Whether this call is the one, or one of those, the arm fails.
ZAMTO_RUNTIME_SAFE bool is_failed(const Nth &nth, uint64_t call) {
  return nth.first != 0 && (call == nth.first || (nth.onwards && call > nth.first));
}

[[noreturn]] void refuse(const char *why) {
  fprintf(stderr, "fault::arm: %s\n", why);
  abort();
}

}  // namespace

const std::vector<std::string> &swept_call_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const SweptCall &swept : kSwept)
      if (swept_here(swept.call)) all.push_back(swept.name);
    return all;
  }();
  return names;
}

bool swept_call_named(const std::string &name, Call &call, int &err) {
  for (const SweptCall &swept : kSwept)
    if (swept_here(swept.call) && name == swept.name) {
      call = swept.call;
      err = swept.err;
      return true;
    }
  return false;
}

Matcher with_flags(int flags) { return {Matcher::kFlagsInclude, flags}; }
Matcher opened_for(int access) { return {Matcher::kAccessMode, access}; }
Matcher of_size(size_t size) { return {Matcher::kEquals, static_cast<long>(size)}; }
Matcher larger_than(size_t size) { return {Matcher::kAbove, static_cast<long>(size)}; }
Matcher of_clock(clockid_t clock) { return {Matcher::kEquals, static_cast<long>(clock)}; }

Nth from(uint64_t first) {
  Nth nth(first);
  nth.onwards = true;
  return nth;
}

Outcome short_read() {
  Outcome outcome(0);
  outcome.kind = Outcome::kShortRead;
  return outcome;
}

Outcome planted_file() {
  Outcome outcome(0);
  outcome.kind = Outcome::kPlantedFile;
  return outcome;
}

Outcome planted_symlink(const std::string &target) {
  Outcome outcome(0);
  outcome.kind = Outcome::kPlantedSymlink;
  if (target.empty() || target.size() >= sizeof(outcome.target)) refuse("symlink target length");
  target.copy(outcome.target, target.size());
  return outcome;
}

uint64_t Arm::calls() const { return __atomic_load_n(&slots[slot_].calls, __ATOMIC_SEQ_CST); }
bool Arm::fired() const { return __atomic_load_n(&slots[slot_].fired, __ATOMIC_SEQ_CST) != 0; }
long Arm::failed_argument() const {
  return __atomic_load_n(&slots[slot_].failed_argument, __ATOMIC_SEQ_CST);
}

void Arm::disarm() const {
  Slot &slot = slots[slot_];
  if (__atomic_exchange_n(&slot.active, 0, __ATOMIC_SEQ_CST) != 0)
    __atomic_sub_fetch(&arms_of[slot.call], 1, __ATOMIC_SEQ_CST);
}

Arm arm(Call call, Nth nth, Outcome outcome, Matcher matcher) {
  if (call < 0 || call >= kCallCount) refuse("no such call");
  if ((outcome.kind == Outcome::kShortRead && call != kRead) ||
      ((outcome.kind == Outcome::kPlantedFile || outcome.kind == Outcome::kPlantedSymlink) &&
       call != kMkfifo))
    refuse("that outcome is not one of this call's");
  // Now, outside any stand-in.
  if (!zamto_test::find_library_code()) refuse("the library is not loaded");
  const int index = __atomic_fetch_add(&slots_used, 1, __ATOMIC_SEQ_CST);
  if (index >= kSlots) refuse("too many arms in one process");
  Slot &slot = slots[index];
  slot.call = call;
  slot.nth = nth;
  slot.matcher = matcher;
  slot.outcome = outcome;
  slot.pid = getpid();
  slot.calls = 0;
  slot.fired = 0;
  slot.failed_argument = -1;
  __atomic_store_n(&slot.active, 1, __ATOMIC_RELEASE);
  __atomic_add_fetch(&arms_of[call], 1, __ATOMIC_SEQ_CST);
  return Arm(index);
}

ZAMTO_RUNTIME_SAFE const Outcome *outcome_of(Call call, const void *return_address,
                                             long argument) {
  if (__atomic_load_n(&arms_of[call], __ATOMIC_ACQUIRE) == 0) return nullptr;
  if (!zamto_test::called_from_library(return_address)) return nullptr;
  const pid_t pid = getpid();
  const Outcome *outcome = nullptr;
  const int used = __atomic_load_n(&slots_used, __ATOMIC_ACQUIRE);
  for (int i = 0; i < used && i < kSlots; ++i) {
    Slot &slot = slots[i];
    if (__atomic_load_n(&slot.active, __ATOMIC_ACQUIRE) == 0) continue;
    if (slot.call != call || slot.pid != pid || !matches(slot.matcher, argument)) continue;
    const uint64_t counted = __atomic_add_fetch(&slot.calls, 1, __ATOMIC_SEQ_CST);
    if (outcome != nullptr || !is_failed(slot.nth, counted)) continue;
    long none = -1;
    __atomic_compare_exchange_n(&slot.failed_argument, &none, argument, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    __atomic_store_n(&slot.fired, 1, __ATOMIC_SEQ_CST);
    outcome = &slot.outcome;
  }
  return outcome;
}

}  // namespace fault
