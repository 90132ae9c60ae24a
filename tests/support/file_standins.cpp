#include "file_standins.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<GpsGroup> gps_answer{GpsGroup::kReal};
std::atomic<gid_t> gps_gid{0};
std::atomic<int> chown_err{0};
std::atomic<uid_t> chown_owner{0};
std::atomic<gid_t> chown_group{0};
std::atomic<int> open_fail_flags{-1};
std::atomic<int> open_fail_err{0};
std::atomic<bool> file_for_fifo{false};
std::mutex symlink_for_fifo_mutex;
std::string symlink_for_fifo;  // the target of the symlink the next mkfifo makes, or empty
std::mutex pipe_opens_mutex;
std::vector<int> pipe_opens;
std::atomic<bool> read_armed{false};
std::atomic<ReadFault> read_fault{ReadFault::kInterrupted};
std::atomic<size_t> watched_write_size{0};
std::atomic<void (*)()> write_watcher{nullptr};
pthread_t write_watch_arming_thread;

// Whether path is a queue pipe's ("zamto_pipe_" in it), or a /proc/self/fd name of one.
bool names_queue_pipe(const char *path) {
  char target[PATH_MAX];
  if (strncmp(path, "/proc/self/fd/", 14) == 0) {
    const ssize_t n = readlink(path, target, sizeof(target) - 1);
    if (n < 0) return false;
    target[n] = '\0';
    path = target;
  }
  return strstr(path, "zamto_pipe_") != nullptr;
}

// Takes the symlink target armed for the next mkfifo (empty: none armed).
std::string take_symlink_for_fifo() {
  std::lock_guard<std::mutex> lock(symlink_for_fifo_mutex);
  std::string target;
  target.swap(symlink_for_fifo);
  return target;
}

// Takes an armed error (0: none armed).
bool take_error(std::atomic<int> &armed) {
  if (const int err = armed.exchange(0)) {
    errno = err;
    return true;
  }
  return false;
}

}  // namespace

void set_gps_group(GpsGroup answer, gid_t gid) {
  gps_gid = gid;
  gps_answer = answer;
}
void fail_next_chown(int err) { chown_err = err; }
uid_t last_chown_owner() { return chown_owner; }
gid_t last_chown_group() { return chown_group; }
void fail_next_open(int flags, int err) {
  open_fail_err = err;
  open_fail_flags = flags;
}
void plant_file_at_next_fifo() { file_for_fifo = true; }
void plant_symlink_at_next_fifo(const std::string &target) {
  std::lock_guard<std::mutex> lock(symlink_for_fifo_mutex);
  symlink_for_fifo = target;
}
std::vector<int> pipe_open_flags() {
  std::lock_guard<std::mutex> lock(pipe_opens_mutex);
  return pipe_opens;
}
void fault_next_read(ReadFault fault) {
  read_fault = fault;
  read_armed = true;
}
void watch_next_write(size_t count, void (*watcher)()) {
  write_watch_arming_thread = pthread_self();
  write_watcher = watcher;
  watched_write_size = count;  // last: the stand-in reads the rest only once this is set
}

}  // namespace zamto_test

using namespace zamto_test;

#define CALLER __builtin_return_address(0)

// Sets errno to `err` and returns -1 when the fault arms fail this call of `function`.
#define ZAMTO_FAULT_RETURN(function, err)         \
  if (fault::should_fail(function, CALLER)) {     \
    errno = (err);                                \
    return -1;                                    \
  }

ZAMTO_STANDIN int open(const char *path, int flags, ...) {
  ZAMTO_STANDIN_OPEN_MODE(flags, mode);
  if (fault::should_fail(fault::kOpen, CALLER)) {
    fault::note_failed_open(flags);
    errno = EACCES;
    return -1;
  }
  if (names_queue_pipe(path)) {
    std::lock_guard<std::mutex> lock(pipe_opens_mutex);
    pipe_opens.push_back(flags);
  }
  int armed = flags;
  if (open_fail_flags.compare_exchange_strong(armed, -1)) {
    errno = open_fail_err;
    return -1;
  }
  return next_definition(&open)(path, flags, mode);
}

// The fault arms interrupt a read, as a signal does to a blocking pipe read.
ZAMTO_STANDIN ssize_t read(int fd, void *buf, size_t count) {
  static const auto real_read = next_definition(&read);
  ZAMTO_FAULT_RETURN(fault::kRead, EINTR);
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

// The fault arms find a full pipe, as a non-blocking write does when the receiver lags.
ZAMTO_STANDIN ssize_t write(int fd, const void *buf, size_t count) {
  static const auto real_write = next_definition(&write);
  ZAMTO_FAULT_RETURN(fault::kWrite, EAGAIN);
  size_t armed = count;
  if (count != 0 && watched_write_size.load() == count &&
      !pthread_equal(pthread_self(), write_watch_arming_thread) &&
      watched_write_size.compare_exchange_strong(armed, 0))
    write_watcher.load()();
  return real_write(fd, buf, count);
}

// On Linux the descriptor is gone even when close reports an error, so it is closed here too.
ZAMTO_STANDIN int close(int fd) {
  if (fault::should_fail(fault::kClose, CALLER)) {
    next_definition(&close)(fd);
    errno = EIO;
    return -1;
  }
  return next_definition(&close)(fd);
}

ZAMTO_STANDIN int fstat(int fd, struct stat *st) {
  ZAMTO_FAULT_RETURN(fault::kFstat, EIO);
  return next_definition(&fstat)(fd, st);
}

ZAMTO_STANDIN int lstat(const char *path, struct stat *st) {
  ZAMTO_FAULT_RETURN(fault::kLstat, EIO);
  return next_definition(&lstat)(path, st);
}

ZAMTO_STANDIN int mkfifo(const char *path, mode_t mode) {
  ZAMTO_FAULT_RETURN(fault::kMkfifo, EACCES);
  const std::string link_target = take_symlink_for_fifo();
  if (!link_target.empty()) return symlink(link_target.c_str(), path);
  if (!file_for_fifo.exchange(false)) return next_definition(&mkfifo)(path, mode);
  const int fd = next_definition(&open)(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return -1;
  const char text[] = "not a pipe";
  const bool written = next_definition(&write)(fd, text, sizeof(text) - 1) == sizeof(text) - 1;
  next_definition(&close)(fd);
  return written ? 0 : -1;
}

ZAMTO_STANDIN int chmod(const char *path, mode_t mode) {
  ZAMTO_FAULT_RETURN(fault::kChmod, EPERM);
  return next_definition(&chmod)(path, mode);
}

ZAMTO_STANDIN int fchownat(int dir_fd, const char *path, uid_t owner, gid_t group, int flags) {
  ZAMTO_FAULT_RETURN(fault::kFchownat, EPERM);
  chown_owner = owner;
  chown_group = group;
  if (take_error(chown_err)) return -1;
  return next_definition(&fchownat)(dir_fd, path, owner, group, flags);
}

ZAMTO_STANDIN struct group *getgrnam(const char *name) {
  if (fault::should_fail(fault::kGetgrnam, CALLER)) {
    errno = EIO;
    return nullptr;
  }
  static char gps_name[] = "gps";
  static char no_password[] = "x";
  static char *no_members[] = {nullptr};
  static struct group gps;
  if (strcmp(name, "gps") == 0) {
    switch (gps_answer.load()) {
      case GpsGroup::kMissing:
        return nullptr;
      case GpsGroup::kPresent:
        gps = {gps_name, no_password, gps_gid.load(), no_members};
        return &gps;
      case GpsGroup::kReal:
        break;
    }
  }
  return next_definition(&getgrnam)(name);
}

ZAMTO_STANDIN FILE *fdopen(int fd, const char *mode) {
  if (fault::should_fail(fault::kFdopen, CALLER)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_definition(&fdopen)(fd, mode);
}
