// standin.h - the stand-in kit: stand-ins for platform calls, defined in a test executable. The
// executable exports them, so they take the library's calls; unarmed, a stand-in passes the
// call on to the definition it hides. What every stand-in shares is here: the declaration, the
// way to the hidden definition, whether a call comes from the library, whether the heap may be
// replaced, and where the library's connects to the alarm service go.
#ifndef ZAMTO_TEST_STANDIN_H
#define ZAMTO_TEST_STANDIN_H

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

// Declares a stand-in: C linkage, exported whatever the build's default visibility.
#define ZAMTO_STANDIN extern "C" __attribute__((visibility("default")))

// The sanitizers' own runtime calls some stand-ins (the thread attribute calls) while it starts a
// thread, before the thread can run instrumented code: what those run, the fault arms' check
// included, stays uninstrumented and shares its state through the compiler's atomic builtins.
#define ZAMTO_RUNTIME_SAFE __attribute__((no_sanitize("thread")))

// In an open(path, flags, ...) stand-in: the mode argument, which a caller passes only when
// the flags create a file. Needs <fcntl.h> and <stdarg.h>.
#define ZAMTO_STANDIN_OPEN_MODE(flags, mode)              \
  mode_t mode = 0;                                        \
  if ((flags) & (O_CREAT | O_TMPFILE)) {                  \
    va_list mode##_args;                                  \
    va_start(mode##_args, flags);                         \
    mode = static_cast<mode_t>(va_arg(mode##_args, int)); \
    va_end(mode##_args);                                  \
  }

// The sanitizers own the heap in their builds; a malloc stand-in beside them would split it in
// two, so ZAMTO_TEST_SANITIZED_HEAP says to define none (and to skip what needs one).
// ThreadSanitizer also brings its own stand-ins for some pthread calls (ZAMTO_TEST_TSAN).
#if defined(__SANITIZE_THREAD__)
#define ZAMTO_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAMTO_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZAMTO_TEST_TSAN)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAMTO_TEST_SANITIZED_HEAP 1
#endif
#endif

// The C library's own allocator, which a heap stand-in forwards to.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace zamto_test {

// The definition that the stand-in at `standin` hides: the next one after this executable with
// the stand-in's own symbol name. That is the name the headers bound the call to, which is not
// always the name in the source: with 64-bit time or file offsets on a 32-bit platform,
// clock_gettime is __clock_gettime64 and open is open64. Ends the process when there is none.
void *next_definition_of(void *standin);

template <typename Fn>
Fn next_definition(Fn standin) {
  return reinterpret_cast<Fn>(next_definition_of(reinterpret_cast<void *>(standin)));
}

// True when `return_address` (a stand-in's __builtin_return_address(0)) lies in the library's
// code: calls from the C runtime, liblog or the test itself are not the library's. Allocates
// nothing, so that heap stand-ins may ask; runtime safe once the library's code was found.
ZAMTO_RUNTIME_SAFE bool called_from_library(const void *return_address);
// Looks for the library's code once (called_from_library does so at its first question); false
// when the library is not loaded. An arm calls it first, so that no stand-in has to.
bool find_library_code();

// The library's alarm socket path, which no test can bind on a host.
extern const char kBuiltInAlarmPath[];
// Connects to the built-in alarm path go to `path` instead. Until a test calls this they go to a
// path where nothing can listen, so no test ever reaches a real alarm service.
void redirect_alarm_service(const std::string &path);
// True when a connect to (addr, len) is one to the built-in alarm path.
bool is_built_in_alarm_address(const struct sockaddr *addr, socklen_t len);
// Where a connect to the built-in alarm path goes instead.
struct sockaddr_un redirected_alarm_address();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_STANDIN_H
