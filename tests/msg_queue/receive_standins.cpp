#include "receive_standins.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#endif
#endif

namespace zamto_test {
namespace {

constexpr size_t kNoSize = SIZE_MAX;
std::atomic<size_t> failing_malloc_size{kNoSize};
std::atomic<int> faulty_read_fd{-1};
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

void fault_next_read(int fd, ReadFault fault) {
  read_fault = fault;
  faulty_read_fd = fd;
}

}  // namespace zamto_test

using namespace zamto_test;

#ifndef ZAMTO_TEST_SANITIZED_HEAP
extern "C" void *__libc_malloc(size_t size);
// Exported, so that it takes the library's calls.
extern "C" __attribute__((visibility("default"))) void *malloc(size_t size) {
  size_t armed = size;
  if (failing_malloc_size.compare_exchange_strong(armed, kNoSize)) return nullptr;
  return __libc_malloc(size);
}
#endif

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void *buf, size_t count) {
  static const auto real_read =
      reinterpret_cast<ssize_t (*)(int, void *, size_t)>(dlsym(RTLD_NEXT, "read"));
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
