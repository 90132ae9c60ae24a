#include "file_standins.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<GpsGroup> gps_answer{GpsGroup::kReal};
std::atomic<gid_t> gps_gid{0};
std::atomic<uid_t> chown_owner{0};
std::atomic<gid_t> chown_group{0};
std::atomic<size_t> watched_write_size{0};
std::atomic<void (*)()> write_watcher{nullptr};
pthread_t write_watch_arming_thread;

}  // namespace

void set_gps_group(GpsGroup answer, gid_t gid) {
  gps_gid = gid;
  gps_answer = answer;
}
uid_t last_chown_owner() { return chown_owner; }
gid_t last_chown_group() { return chown_group; }
void watch_next_write(size_t count, void (*watcher)()) {
  write_watch_arming_thread = pthread_self();
  write_watcher = watcher;
  watched_write_size = count;  // last: the stand-in reads the rest only once this is set
}

}  // namespace zamto_test

using namespace zamto_test;

#define CALLER __builtin_return_address(0)

ZAMTO_STANDIN int open(const char *path, int flags, ...) {
  ZAMTO_STANDIN_OPEN_MODE(flags, mode);
  ZAMTO_FAULT_RETURN(fault::kOpen, flags);
  return next_definition(&open)(path, flags, mode);
}

ZAMTO_STANDIN ssize_t read(int fd, void *buf, size_t count) {
  static const auto real_read = next_definition(&read);
  if (const fault::Outcome *outcome =
          fault::outcome_of(fault::kRead, CALLER, static_cast<long>(count))) {
    if (outcome->kind != fault::Outcome::kShortRead) {
      errno = outcome->error;
      return -1;
    }
    count = 1;
  }
  return real_read(fd, buf, count);
}

ZAMTO_STANDIN ssize_t write(int fd, const void *buf, size_t count) {
  static const auto real_write = next_definition(&write);
  ZAMTO_FAULT_RETURN(fault::kWrite, static_cast<long>(count));
  size_t armed = count;
  if (count != 0 && watched_write_size.load() == count &&
      !pthread_equal(pthread_self(), write_watch_arming_thread) &&
      watched_write_size.compare_exchange_strong(armed, 0))
    write_watcher.load()();
  return real_write(fd, buf, count);
}

// On Linux the descriptor is gone even when close reports an error, so it is closed here too.
ZAMTO_STANDIN int close(int fd) {
  if (const fault::Outcome *outcome = fault::outcome_of(fault::kClose, CALLER)) {
    next_definition(&close)(fd);
    errno = outcome->error;
    return -1;
  }
  return next_definition(&close)(fd);
}

ZAMTO_STANDIN int fstat(int fd, struct stat *st) {
  ZAMTO_FAULT_RETURN(fault::kFstat, 0);
  return next_definition(&fstat)(fd, st);
}

ZAMTO_STANDIN int lstat(const char *path, struct stat *st) {
  ZAMTO_FAULT_RETURN(fault::kLstat, 0);
  return next_definition(&lstat)(path, st);
}

namespace {

// A planted file stands where a process racing the creation could have put one.
int plant_file(const char *path, mode_t mode) {
  const int fd = next_definition(&open)(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return -1;
  const char text[] = "not a pipe";
  const bool written = next_definition(&write)(fd, text, sizeof(text) - 1) == sizeof(text) - 1;
  next_definition(&close)(fd);
  return written ? 0 : -1;
}

}  // namespace

ZAMTO_STANDIN int mkfifo(const char *path, mode_t mode) {
  if (const fault::Outcome *outcome = fault::outcome_of(fault::kMkfifo, CALLER)) {
    switch (outcome->kind) {
      case fault::Outcome::kPlantedFile:
        return plant_file(path, mode);
      case fault::Outcome::kPlantedSymlink:
        return symlink(outcome->target, path);
      case fault::Outcome::kError:
      case fault::Outcome::kShortRead:
        break;
    }
    errno = outcome->error;
    return -1;
  }
  return next_definition(&mkfifo)(path, mode);
}

ZAMTO_STANDIN int chmod(const char *path, mode_t mode) {
  ZAMTO_FAULT_RETURN(fault::kChmod, 0);
  return next_definition(&chmod)(path, mode);
}

ZAMTO_STANDIN int fchownat(int dir_fd, const char *path, uid_t owner, gid_t group, int flags) {
  chown_owner = owner;
  chown_group = group;
  ZAMTO_FAULT_RETURN(fault::kFchownat, 0);
  return next_definition(&fchownat)(dir_fd, path, owner, group, flags);
}

ZAMTO_STANDIN struct group *getgrnam(const char *name) {
  if (const fault::Outcome *outcome = fault::outcome_of(fault::kGetgrnam, CALLER)) {
    errno = outcome->error;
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
  if (const fault::Outcome *outcome = fault::outcome_of(fault::kFdopen, CALLER)) {
    errno = outcome->error;
    return nullptr;
  }
  return next_definition(&fdopen)(fd, mode);
}
