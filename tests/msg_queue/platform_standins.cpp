/*
 * Defines getgrnam, fchown, mkfifo and open in place of the platform's, so that tests can steer
 * what queue creation meets. Test-side setters store an answer or a failure in shared atomics, and
 * the replaced calls read them and otherwise forward to the next definition. An armed failure or
 * planted file is used up by the first call that matches it, while the group answer stays until it
 * is set again.
 */
#include "platform_standins.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<GpsGroup> gps_answer{GpsGroup::kReal};
std::atomic<gid_t> gps_gid{0};
std::atomic<int> chown_err{0};
std::atomic<uid_t> chown_owner{0};
std::atomic<gid_t> chown_group{0};
// -1 means that no failure is armed.
std::atomic<int> open_fail_flags{-1};
std::atomic<int> open_fail_err{0};
std::atomic<bool> file_for_fifo{false};
std::mutex pipe_opens_mutex;
std::vector<int> pipe_opens;

}  // namespace

void set_gps_group(GpsGroup answer, gid_t gid) {
  // Stored before the answer, so a thread that sees kPresent also sees its gid.
  gps_gid = gid;
  gps_answer = answer;
}
void fail_next_chown(int err) { chown_err = err; }
uid_t last_chown_owner() { return chown_owner; }
gid_t last_chown_group() { return chown_group; }
void fail_next_open(int flags, int err) {
  // The error goes first, because storing the flags is what arms the failure.
  open_fail_err = err;
  open_fail_flags = flags;
}
void plant_file_at_next_fifo() { file_for_fifo = true; }
std::vector<int> pipe_open_flags() {
  std::lock_guard<std::mutex> lock(pipe_opens_mutex);
  return pipe_opens;
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN struct group *getgrnam(const char *name) {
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

ZAMTO_STANDIN int fchown(int fd, uid_t owner, gid_t group) {
  // Recorded before the armed failure is checked, so a refused call also leaves its owner and
  // group behind.
  chown_owner = owner;
  chown_group = group;
  if (const int err = chown_err.exchange(0)) {
    errno = err;
    return -1;
  }
  return next_definition(&fchown)(fd, owner, group);
}

ZAMTO_STANDIN int mkfifo(const char *path, mode_t mode) {
  if (!file_for_fifo.exchange(false)) return next_definition(&mkfifo)(path, mode);
  // O_EXCL fails on an existing path, as mkfifo does. Calling the next definition keeps this open
  // out of the recorded flags and away from an armed open failure.
  const int fd = next_definition(&open)(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return -1;
  const char text[] = "not a pipe";
  const bool written = write(fd, text, sizeof(text) - 1) == sizeof(text) - 1;
  close(fd);
  return written ? 0 : -1;
}

ZAMTO_STANDIN int open(const char *path, int flags, ...) {
  ZAMTO_STANDIN_OPEN_MODE(flags, mode);
  if (strstr(path, "zamto_pipe_") != nullptr) {
    std::lock_guard<std::mutex> lock(pipe_opens_mutex);
    pipe_opens.push_back(flags);
  }
  // A failed compare-exchange overwrites its first argument with the stored value, so a copy is
  // passed and flags stays intact for the forwarded call. Only an open with exactly the armed
  // flags fails.
  int armed = flags;
  if (open_fail_flags.compare_exchange_strong(armed, -1)) {
    errno = open_fail_err;
    return -1;
  }
  return next_definition(&open)(path, flags, mode);
}
