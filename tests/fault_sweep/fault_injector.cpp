#include "fault_injector.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "standin.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAMTO_SWEEP_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAMTO_SWEEP_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer has its own flag because the look-up in pthread_cond_init differs under it,
// while the heap flag covers both sanitizers.
#define ZAMTO_SWEEP_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAMTO_SWEEP_TSAN 1
#endif
#endif


namespace fault {
namespace {

// The values index kNames, so both lists keep the same order and a new function is added to both.
// kFunctionCount stays last, as it sizes the array.
enum Function {
  kMalloc, kOpen, kRead, kWrite, kClose, kFstat, kLstat, kMkfifo, kFchmod, kFchown, kGetgrnam,
  kSocket, kConnect, kSend, kPthreadCreate, kMutexInit, kCondInit, kCondattrSetclock,
  kClockGettime, kFdopen, kFunctionCount
};

const char *const kNames[kFunctionCount] = {
    "malloc", "open", "read", "write", "close", "fstat", "lstat", "mkfifo", "fchmod", "fchown",
    "getgrnam", "socket", "connect", "send", "pthread_create", "pthread_mutex_init",
    "pthread_cond_init", "pthread_condattr_setclock", "clock_gettime", "fdopen"};

// -1 means nothing is armed; otherwise a value of Function.
std::atomic<int> armed_function{-1};
// Calls are numbered from 1, so arming with 0 fails none of them and merely counts.
std::atomic<uint64_t> armed_nth{0};
std::atomic<uint64_t> library_calls{0};
std::atomic<bool> failures_fired{false};
// A forked child inherits all this state; comparing the pid keeps its calls from being counted or
// failed.
std::atomic<pid_t> armed_pid{0};
// Flags of the open that was made to fail, or -1 when none was.
std::atomic<int> open_flags_failed{-1};
// Empty until redirect_alarm_service sets it, and while it is empty connect leaves addresses
// alone.
char alarm_socket_path[sizeof(sockaddr_un::sun_path)];

constexpr char kBuiltInAlarmPath[] = "/dev/socket/location/mq/alarm_svc";

// The library's executable segments, found once when the sweep is armed.
struct Range {
  // The end is exclusive.
  uintptr_t start, end;
};
Range library_code[8];
std::atomic<int> library_code_count{0};

// Callback for dl_iterate_phdr: 0 moves on to the next loaded object, and 1 stops the walk once
// the library is found. At most 8 executable segments are kept.
int find_library_code(struct dl_phdr_info *info, size_t, void *) {
  if (info->dlpi_name == nullptr || strstr(info->dlpi_name, "libzamto_os_api.so") == nullptr)
    return 0;
  int count = 0;
  for (int i = 0; i < info->dlpi_phnum && count < 8; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    // p_vaddr is relative to where the object was loaded, so the load address is added to get real
    // addresses.
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    library_code[count++] = {start, start + segment.p_memsz};
  }
  library_code_count = count;
  return 1;
}

bool from_library(const void *return_address) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(return_address);
  for (int i = 0; i < library_code_count.load(std::memory_order_relaxed); ++i)
    if (at >= library_code[i].start && at < library_code[i].end) return true;
  return false;
}

// True when this call is the one to fail.
bool should_fail(Function function, const void *return_address) {
  if (armed_function.load(std::memory_order_relaxed) != function) return false;
  if (armed_pid.load(std::memory_order_relaxed) != getpid()) return false;
  if (!from_library(return_address)) return false;
  const uint64_t call = library_calls.fetch_add(1) + 1;
  if (call != armed_nth.load()) return false;
  failures_fired = true;
  return true;
}

}  // namespace

// Gives the names in the order of Function, built once on first use.
const std::vector<std::string> &function_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kFunctionCount; ++i) {
#ifdef ZAMTO_SWEEP_SANITIZED_HEAP
      // The sanitizers own the heap in their builds; a stand-in beside them would split it.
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
  // The library has to be loaded by now. The segments are looked up only until they are found,
  // then kept for later calls.
  if (library_code_count == 0) dl_iterate_phdr(find_library_code, nullptr);
  library_calls = 0;
  failures_fired = false;
  open_flags_failed = -1;
  armed_nth = nth;
  armed_pid = getpid();
  armed_function = chosen;
  // False also when the library was not found, in which case no call could match.
  return library_code_count > 0;
}

void disarm() { armed_function = -1; }
uint64_t calls() { return library_calls; }
bool fired() { return failures_fired; }
int failed_open_flags() { return open_flags_failed; }

void redirect_alarm_service(const std::string &path) {
  // A path longer than sun_path allows is cut to fit, with its terminating zero. An empty path
  // turns the redirection off.
  snprintf(alarm_socket_path, sizeof(alarm_socket_path), "%s", path.c_str());
}

}  // namespace fault

using fault::should_fail;

using zamto_test::next_definition;

#define CALLER __builtin_return_address(0)

#ifndef ZAMTO_SWEEP_SANITIZED_HEAP
// The C library's own entry to its allocator, reached without a symbol look-up, which might itself
// allocate and come back here.
extern "C" void *__libc_malloc(size_t size);
ZAMTO_STANDIN void *malloc(size_t size) {
  if (should_fail(fault::kMalloc, CALLER)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
#endif

ZAMTO_STANDIN int open(const char *path, int flags, ...) {
  ZAMTO_STANDIN_OPEN_MODE(flags, mode);
  if (should_fail(fault::kOpen, CALLER)) {
    // Kept so that a test can tell which kind of open was failed.
    fault::open_flags_failed = flags;
    errno = EACCES;
    return -1;
  }
  return next_definition(&open)(path, flags, mode);
}

// An interrupted read: what a signal does to a blocking pipe read.
ZAMTO_STANDIN ssize_t read(int fd, void *buf, size_t count) {
  if (should_fail(fault::kRead, CALLER)) {
    errno = EINTR;
    return -1;
  }
  return next_definition(&read)(fd, buf, count);
}

// A full pipe: what a non-blocking write meets when the receiver lags.
ZAMTO_STANDIN ssize_t write(int fd, const void *buf, size_t count) {
  if (should_fail(fault::kWrite, CALLER)) {
    errno = EAGAIN;
    return -1;
  }
  return next_definition(&write)(fd, buf, count);
}

// On Linux the descriptor is gone even when close reports an error, so it is closed here too.
ZAMTO_STANDIN int close(int fd) {
  if (should_fail(fault::kClose, CALLER)) {
    next_definition(&close)(fd);
    errno = EIO;
    return -1;
  }
  return next_definition(&close)(fd);
}

ZAMTO_STANDIN int fstat(int fd, struct stat *st) {
  if (should_fail(fault::kFstat, CALLER)) {
    errno = EIO;
    return -1;
  }
  return next_definition(&fstat)(fd, st);
}

ZAMTO_STANDIN int lstat(const char *path, struct stat *st) {
  if (should_fail(fault::kLstat, CALLER)) {
    errno = EIO;
    return -1;
  }
  return next_definition(&lstat)(path, st);
}

ZAMTO_STANDIN int mkfifo(const char *path, mode_t mode) {
  // Fails before the real call, so no FIFO is left behind at the path.
  if (should_fail(fault::kMkfifo, CALLER)) {
    errno = EACCES;
    return -1;
  }
  return next_definition(&mkfifo)(path, mode);
}

ZAMTO_STANDIN int fchmod(int fd, mode_t mode) {
  if (should_fail(fault::kFchmod, CALLER)) {
    errno = EPERM;
    return -1;
  }
  return next_definition(&fchmod)(fd, mode);
}

ZAMTO_STANDIN int fchown(int fd, uid_t owner, gid_t group) {
  if (should_fail(fault::kFchown, CALLER)) {
    errno = EPERM;
    return -1;
  }
  return next_definition(&fchown)(fd, owner, group);
}

// A host has no "gps" group: the library's look-up gets one with the process's own group, so
// that the group change runs (and can be failed) as on a device.
ZAMTO_STANDIN struct group *getgrnam(const char *name) {
  if (should_fail(fault::kGetgrnam, CALLER)) {
    // With errno set, the null result reads as a failed look-up and not as a group that does not
    // exist.
    errno = EIO;
    return nullptr;
  }
  static char gps_name[] = "gps";
  static char no_password[] = "x";
  static char *no_members[] = {nullptr};
  // One per thread, so look-ups in parallel do not overwrite each other's result.
  static thread_local struct group gps;
  if (strcmp(name, "gps") == 0) {
    gps = {gps_name, no_password, getgid(), no_members};
    return &gps;
  }
  return next_definition(&getgrnam)(name);
}

ZAMTO_STANDIN int socket(int domain, int type, int protocol) {
  if (should_fail(fault::kSocket, CALLER)) {
    errno = EMFILE;
    return -1;
  }
  return next_definition(&socket)(domain, type, protocol);
}

ZAMTO_STANDIN int connect(int fd, const struct sockaddr *addr, socklen_t len) {
  if (should_fail(fault::kConnect, CALLER)) {
    errno = ECONNREFUSED;
    return -1;
  }
  const auto *local = reinterpret_cast<const sockaddr_un *>(addr);
  // The family is checked before the path is read as a Unix address. The comparison is bounded by
  // the size of sun_path, which need not end in a zero.
  if (addr->sa_family == AF_UNIX && fault::alarm_socket_path[0] != '\0' &&
      strncmp(local->sun_path, fault::kBuiltInAlarmPath, sizeof(local->sun_path)) == 0) {
    sockaddr_un moved{};
    moved.sun_family = AF_UNIX;
    memcpy(moved.sun_path, fault::alarm_socket_path, sizeof(moved.sun_path));
    return next_definition(&connect)(fd, reinterpret_cast<const sockaddr *>(&moved),
                                     sizeof(moved));
  }
  return next_definition(&connect)(fd, addr, len);
}

ZAMTO_STANDIN ssize_t send(int fd, const void *buf, size_t len, int flags) {
  // Only the error is imitated: no SIGPIPE is raised.
  if (should_fail(fault::kSend, CALLER)) {
    errno = EPIPE;
    return -1;
  }
  return next_definition(&send)(fd, buf, len, flags);
}

ZAMTO_STANDIN int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                 void *(*routine)(void *), void *arg) {
  if (should_fail(fault::kPthreadCreate, CALLER)) return EAGAIN;
  return next_definition(&pthread_create)(thread, attr, routine, arg);
}

ZAMTO_STANDIN int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  if (should_fail(fault::kMutexInit, CALLER)) return EAGAIN;
  return next_definition(&pthread_mutex_init)(mutex, attr);
}

ZAMTO_STANDIN int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) {
  if (should_fail(fault::kCondInit, CALLER)) return EAGAIN;
  using CondInit = int (*)(pthread_cond_t *, const pthread_condattr_t *);
  // The C library has two versions of it, and an unversioned look-up may give the old one;
  // ThreadSanitizer's own stand-in has to be reached without a version.
  static const CondInit next = []() -> CondInit {
#ifndef ZAMTO_SWEEP_TSAN
    // Where the C library does not define this version, dlvsym gives null and the plain look-up
    // below is used. The static keeps the result, so this happens once.
    if (void *versioned = dlvsym(RTLD_NEXT, "pthread_cond_init", "GLIBC_2.3.2"))
      return reinterpret_cast<CondInit>(versioned);
#endif
    return next_definition(&pthread_cond_init);
  }();
  return next(cond, attr);
}

ZAMTO_STANDIN int pthread_condattr_setclock(pthread_condattr_t *attr, clockid_t clock) {
  if (should_fail(fault::kCondattrSetclock, CALLER)) return EINVAL;
  return next_definition(&pthread_condattr_setclock)(attr, clock);
}

ZAMTO_STANDIN int clock_gettime(clockid_t clock, struct timespec *ts) {
  // *ts is left unwritten, so a caller that ignores the result works with whatever it held before.
  if (should_fail(fault::kClockGettime, CALLER)) {
    errno = EINVAL;
    return -1;
  }
  return next_definition(&clock_gettime)(clock, ts);
}

ZAMTO_STANDIN FILE *fdopen(int fd, const char *mode) {
  // The descriptor stays open on failure, as with the real fdopen, and closing it remains the
  // caller's task.
  if (should_fail(fault::kFdopen, CALLER)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_definition(&fdopen)(fd, mode);
}
