/*
 * Replaces malloc and calloc for the test process, unless a sanitizer owns the heap, and sends
 * what is not refused to the C library's own allocator. The arms are atomics, so setting one takes
 * no lock and allocates nothing.
 */
#include "heap_standin.h"

#include <errno.h>
#include <stdint.h>

#include <atomic>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

constexpr size_t kNoSize = SIZE_MAX;
std::atomic<HeapRefusal> refusal{nullptr};
std::atomic<size_t> failing_malloc_size{kNoSize};

}  // namespace

void refuse_heap_requests(HeapRefusal rule) { refusal = rule; }
void fail_next_malloc_of(size_t size) { failing_malloc_size = size; }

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
  // A failed exchange overwrites its expected value, so it works on a copy. The checks stop at the
  // first that holds: a malloc refused by the fault arm leaves an armed size waiting for a later
  // one.
  size_t armed = size;
  if (fault::should_fail(fault::kMalloc, caller) ||
      failing_malloc_size.compare_exchange_strong(armed, kNoSize) ||
      refused(HeapRequest{1, size, false, caller})) {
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
