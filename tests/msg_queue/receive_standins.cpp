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
std::atomic<int> faulty_read_fd{-1};
std::atomic<ReadFault> read_fault{ReadFault::kInterrupted};

}  // namespace

bool heap_standin_available() { return ZAMTO_TEST_HEAP_STANDIN != 0; }

void fail_next_malloc_of(size_t size) { failing_malloc_size = size; }

void fault_next_read(int fd, ReadFault fault) {
  read_fault = fault;
  faulty_read_fd = fd;
}

}  // namespace zamto_test

using namespace zamto_test;

#if ZAMTO_TEST_HEAP_STANDIN
extern "C" void *__libc_malloc(size_t size);
ZAMTO_STANDIN void *malloc(size_t size) {
  size_t armed = size;
  if (failing_malloc_size.compare_exchange_strong(armed, kNoSize)) return nullptr;
  return __libc_malloc(size);
}
#endif

ZAMTO_STANDIN ssize_t read(int fd, void *buf, size_t count) {
  static const auto real_read = next_definition(&read);
  int armed = fd;
  if (count > sizeof(uint32_t) && faulty_read_fd.compare_exchange_strong(armed, -1)) {
    if (read_fault == ReadFault::kInterrupted) {
      errno = EINTR;
      return -1;
    }
    count = 1;
  }
  return real_read(fd, buf, count);
}
