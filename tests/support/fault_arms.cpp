#include "fault_arms.h"

#include <unistd.h>

#include <atomic>

#include "standin.h"

namespace fault {
namespace {

const char *const kNames[kFunctionCount] = {
    "malloc", "open", "read", "write", "close", "fstat", "lstat", "mkfifo", "chmod", "fchownat",
    "getgrnam", "socket", "connect", "send", "pthread_create", "pthread_mutex_init",
    "pthread_cond_init", "pthread_condattr_setclock", "clock_gettime", "fdopen"};

std::atomic<int> armed_function{-1};
std::atomic<uint64_t> armed_nth{0};
std::atomic<uint64_t> library_calls{0};
std::atomic<bool> failures_fired{false};
std::atomic<pid_t> armed_pid{0};
std::atomic<int> open_flags_failed{-1};

}  // namespace

const std::vector<std::string> &function_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kFunctionCount; ++i) {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
      if (i == kMalloc) continue;
#endif
      all.push_back(kNames[i]);
    }
    return all;
  }();
  return names;
}

bool arm(const std::string &function, uint64_t nth) {
  int chosen = -1;
  for (int i = 0; i < kFunctionCount; ++i)
    if (function == kNames[i]) chosen = i;
  if (chosen < 0) return false;
  const bool library_found = zamto_test::find_library_code();  // now, outside any stand-in
  library_calls = 0;
  failures_fired = false;
  open_flags_failed = -1;
  armed_nth = nth;
  armed_pid = getpid();
  armed_function = chosen;
  return library_found;
}

void disarm() { armed_function = -1; }
uint64_t calls() { return library_calls; }
bool fired() { return failures_fired; }
int failed_open_flags() { return open_flags_failed; }
void note_failed_open(int flags) { open_flags_failed = flags; }

bool should_fail(Function function, const void *return_address) {
  if (armed_function.load(std::memory_order_relaxed) != function) return false;
  if (armed_pid.load(std::memory_order_relaxed) != getpid()) return false;
  if (!zamto_test::called_from_library(return_address)) return false;
  const uint64_t call = library_calls.fetch_add(1) + 1;
  if (call != armed_nth.load()) return false;
  failures_fired = true;
  return true;
}

}  // namespace fault
