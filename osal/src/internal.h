// internal.h - what every area of the library shares and nothing outside osal/src sees.
//
// Lock order. Where the library's mutexes nest, they are taken in this order:
//     timer mutex  ->  queue mutex  ->  memory mutex
// and the queue and memory mutexes are never held at the same time (a message is allocated
// before the queue mutex is taken and released after it is dropped). Nothing takes the timer
// mutex while holding another library mutex, and nothing else is taken under the thread-table
// mutex or under the thread start gate's mutex (launch_mutex in thread.cpp), which is always
// taken alone. Around a fork the forking thread holds them all, the three above in their order,
// then the thread-table mutex and the gate's (fork_handlers.cpp). The trace tap takes no lock
// (its events go into a ring with atomics), so an event may be emitted under any of them, as
// expiries and cancels are under the timer mutex. ThreadSanitizer checks the
// order in the test suite; clang's thread safety analysis checks at compile time that what a
// mutex guards (ZAMTO_GUARDED_BY) is touched with it held and that a function that needs one
// held (ZAMTO_REQUIRES) gets it.
#ifndef ZAMTO_OSAL_INTERNAL_H
#define ZAMTO_OSAL_INTERNAL_H

#include <pthread.h>
#include <stddef.h>

#include <android/log.h>

#include "zamto_os_api.h"
#include "zamto_thread_annotations.h"

namespace zamto {

// Log gates: the least DEBUG_LEVEL at which a line is written.
constexpr int kGateError = 1;
constexpr int kGateWarn = 2;
constexpr int kGateDebugFew = 3;
constexpr int kGateDebug = 4;

constexpr const char kLogTag[] = "OSAL";

// The result for an id that names no queue, a null record or an entry with no thread (EINVAL).
constexpr int kEinval = 22;

inline bool log_enabled(int gate) { return zamto_conf.DEBUG_LEVEL >= gate; }

// Ends the process with the failed expression's text, in every build type.
[[noreturn]] void assert_fail(const char *expr, const char *file, unsigned line,
                              const char *func) noexcept;

// Copies src into dst[size] (size >= 1), always NUL-terminated. When src does not fit, writes
// the truncation warning "%s]%d %s was truncated!!" with func, line and `shown` (the full text,
// or a stand-in where the text must not reach the log). Returns true when src was cut.
bool bounded_copy(char *dst, size_t size, const char *src, const char *func, int line,
                  const char *shown) noexcept;

// Opens path with flags and keeps the descriptor only when it is a file of `type` (S_IFIFO,
// S_IFREG): whatever an outside process put at a path the library writes or reads is refused,
// and a symlink too when flags hold O_NOFOLLOW. Returns -1 with errno on failure, EINVAL for a
// file of another type.
int open_of_type(const char *path, int flags, unsigned type) noexcept;

// A mutex of the library as clang's thread safety analysis sees it: the pthread mutex it
// names stays where it is (most lie in the exported record).
class ZAMTO_CAPABILITY("mutex") Mutex {
 public:
  explicit constexpr Mutex(pthread_mutex_t &mutex) noexcept : mutex_(mutex) {}
  void lock() const noexcept ZAMTO_ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void unlock() const noexcept ZAMTO_RELEASE() { pthread_mutex_unlock(&mutex_); }
  // For a condition wait, which needs the mutex held.
  pthread_mutex_t *native() const noexcept { return &mutex_; }

 private:
  pthread_mutex_t &mutex_;
};

// The thread start gate's (thread.cpp).
extern pthread_mutex_t launch_gate_mutex;

// The library's mutexes, in the lock order; constants, so that taking one costs what taking
// the pthread mutex does.
inline constexpr Mutex timer_mutex{zamto_os_data.timer_mutex};
inline constexpr Mutex queue_mutex{zamto_os_data.msg_queue_mutex};
inline constexpr Mutex memory_mutex{zamto_os_data.mem_mutex};
inline constexpr Mutex thread_table_mutex{zamto_os_data.thread_mutex};
inline constexpr Mutex launch_mutex{launch_gate_mutex};

// In the child of a fork: the timer thread was not copied, so no timer may start here.
void timer_forked_child() noexcept;

// From the first start-up on, a child of fork() finds every mutex of the library free.
void watch_forks() noexcept;

// Holds a mutex for one scope.
class ZAMTO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(const Mutex &mutex) noexcept ZAMTO_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~MutexLock() ZAMTO_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

 private:
  const Mutex &mutex_;
};

}  // namespace zamto

// The gate is checked before the arguments are evaluated, so a line that is not written costs
// one load and one compare. __android_log_print checks every format.
#define ZAMTO_LOG(gate, prio, ...)                                     \
  do {                                                                 \
    if (::zamto::log_enabled(gate))                                    \
      __android_log_print((prio), ::zamto::kLogTag, __VA_ARGS__);      \
  } while (0)

#define ZLOG_ERROR(...) ZAMTO_LOG(::zamto::kGateError, ANDROID_LOG_ERROR, __VA_ARGS__)
#define ZLOG_WARN(...) ZAMTO_LOG(::zamto::kGateWarn, ANDROID_LOG_WARN, __VA_ARGS__)
#define ZLOG_DEBUG(...) ZAMTO_LOG(::zamto::kGateDebug, ANDROID_LOG_DEBUG, __VA_ARGS__)
// The few debug lines that are written from level 3 on.
#define ZLOG_DEBUG3(...) ZAMTO_LOG(::zamto::kGateDebugFew, ANDROID_LOG_DEBUG, __VA_ARGS__)

// Unlike assert(), never compiled out.
#define ZAMTO_ASSERT(expr) \
  ((expr) ? (void)0 : ::zamto::assert_fail(#expr, __FILE__, __LINE__, __func__))

// Bounded copy into a character array, reporting a cut under the calling function's name.
#define ZAMTO_COPY_STR(dst_array, src) \
  ::zamto::bounded_copy((dst_array), sizeof(dst_array), (src), __func__, __LINE__, (src))

#endif  // ZAMTO_OSAL_INTERNAL_H
