#include "heap_standin.h"

#include <errno.h>

#include <atomic>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<HeapRefusal> refusal{nullptr};

}  // namespace

void refuse_heap_requests(HeapRefusal rule) { refusal = rule; }

bool heap_standin_available() {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
  return false;
#else
  return true;
#endif
}

}  // namespace zamto_test

#ifndef ZAMTO_TEST_SANITIZED_HEAP
using namespace zamto_test;

static bool refused(const HeapRequest &request) {
  const HeapRefusal rule = refusal.load();
  return rule != nullptr && rule(request);
}

ZAMTO_STANDIN void *malloc(size_t size) {
  const void *caller = __builtin_return_address(0);
  if (const fault::Outcome *outcome =
          fault::outcome_of(fault::kMalloc, caller, static_cast<long>(size))) {
    errno = outcome->error;
    return nullptr;
  }
  if (refused(HeapRequest{1, size, false, caller})) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

ZAMTO_STANDIN void *calloc(size_t count, size_t size) {
  if (refused(HeapRequest{count, size, true, __builtin_return_address(0)})) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
#endif
