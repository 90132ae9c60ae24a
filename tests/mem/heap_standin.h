// heap_standin.h - for tests that replace the platform's malloc and calloc in their own process
// (symbol interposition, with ZAMTO_STANDIN) to show what the library does when the heap
// refuses a block.
#ifndef ZAMTO_TESTS_MEM_HEAP_STANDIN_H
#define ZAMTO_TESTS_MEM_HEAP_STANDIN_H

#include <stddef.h>

// The sanitizers own the heap in their builds; a stand-in beside them would split it in two, so
// such tests define no stand-in there and skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#endif
#endif

// The C library's own allocator, which a stand-in forwards to.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

#endif  // ZAMTO_TESTS_MEM_HEAP_STANDIN_H
