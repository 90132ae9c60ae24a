#include "receive_standins.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>

#include "standin.h"

namespace zamto_test {
namespace {

constexpr size_t kNoSize = SIZE_MAX;
std::atomic<size_t> failing_malloc_size{kNoSize};
std::atomic<bool> read_armed{false};
std::atomic<ReadFault> read_fault{ReadFault::kInterrupted};

}  // namespace

bool heap_standin_available() {
#ifdef ZAMTO_TEST_SANITIZED_HEAP
  return false;
#else
  return true;
#endif
}

void fail_next_malloc_of(size_t size) { failing_malloc_size = size; }

void fault_next_read(ReadFault fault) {
  read_fault = fault;
  read_armed = true;
}

}  // namespace zamto_test

using namespace zamto_test;

#ifndef ZAMTO_TEST_SANITIZED_HEAP
ZAMTO_STANDIN void *malloc(size_t size) {
  size_t armed = size;
  // A failed exchange overwrites armed, hence the copy of size.
  if (failing_malloc_size.compare_exchange_strong(armed, kNoSize)) return nullptr;
  return __libc_malloc(size);
}
#endif

ZAMTO_STANDIN ssize_t read(int fd, void *buf, size_t count) {
  static const auto real_read = next_definition(&read);
  bool armed = true;
  if (count > sizeof(uint32_t) && read_armed.compare_exchange_strong(armed, false)) {
    if (read_fault == ReadFault::kInterrupted) {
      errno = EINTR;
      return -1;
    }
    count = 1;
  }
  return real_read(fd, buf, count);
}
