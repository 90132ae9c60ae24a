#include "queue_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

namespace zamto {
namespace {

constexpr mode_t kPipeMode = 0660;
// Names the file at the path without opening it for I/O; a symlink there is named itself.
constexpr int kPathOnlyFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// "/proc/self/fd/N": the file a descriptor names, reached without the path it came from.
struct FdPath {
  char text[32];
  explicit FdPath(int fd) { snprintf(text, sizeof(text), "/proc/self/fd/%d", fd); }
};

// What a step finds in place of a FIFO, as the error its own call would have met.
int not_fifo_error(mode_t mode) {
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

// A path descriptor of the FIFO at the path, of this process's user when `own`; -1 with errno
// otherwise (EPERM for another user's FIFO, as changing it would have failed).
int fifo_path_fd(const char *path, bool own) {
  const int fd = open(path, kPathOnlyFlags);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISFIFO(st.st_mode))
    err = not_fifo_error(st.st_mode);
  else if (own && st.st_uid != geteuid())
    err = EPERM;
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

// Closes fd, keeping errno as it was.
void close_keeping_errno(int fd) {
  const int err = errno;
  close(fd);
  errno = err;
}

int change_mode(const char *path) {
  const int fd = fifo_path_fd(path, true);
  if (fd < 0) return -1;
  // chmod through the descriptor's /proc name: fchmod refuses a path descriptor.
  const int result = chmod(FdPath(fd).text, kPipeMode);
  close_keeping_errno(fd);
  return result;
}

int change_group(const char *path, gid_t gid) {
  const int fd = fifo_path_fd(path, true);
  if (fd < 0) return -1;
  const int result = fchownat(fd, "", static_cast<uid_t>(-1), gid, AT_EMPTY_PATH);
  close_keeping_errno(fd);
  return result;
}

}  // namespace

void pipe_path(int32 index, char (&path)[kPipePathSize]) {
  const char *prefix = zamto_conf.PIPE_NAME_PREFIX;
  // The prefix is an exported field: never read past it, even if a module left it unterminated.
  const int prefix_len = static_cast<int>(strnlen(prefix, sizeof(zamto_conf.PIPE_NAME_PREFIX)));
  if (snprintf(path, sizeof(path), "%.*s%d", prefix_len, prefix, static_cast<int>(index)) < 0)
    path[0] = '\0';
}

void make_pipe(const char *func, const char *path) {
  if (remove(path) != 0)
    ZLOG_ERROR("OS API: %s failed to remove pipe %s, err = %d, ignore \n", func, path, errno);
  if (mkfifo(path, kPipeMode) != 0)
    ZLOG_ERROR("OS API: %s failed to create pipe %s, err = %d, ignore \n", func, path, errno);
}

int32 grant_to_group(const char *func, const char *path) {
  // mkfifo is subject to the file-creation mask; this is not.
  int32 result = change_mode(path);
  if (result != 0)
    ZLOG_ERROR("OS API: %s failed to change mode for %s, error = %d\n", func, path, errno);

  errno = 0;  // getgrnam leaves errno alone when the group simply does not exist
  const struct group *gps = getgrnam("gps");
  if (gps == nullptr) {
    ZLOG_ERROR("OS API: %s getgrnam for gps failed, error code = %d\n", func, errno);
    return result;
  }
  const gid_t gid = gps->gr_gid;
  result = change_group(path, gid);
  if (result != 0)
    ZLOG_ERROR("OS API: %s chown for pipe failed, gid = %d, result = %d, error code = %d\n",
               func, static_cast<int>(gid), result, errno);
  return result;
}

int open_fifo_at(const char *path, int flags) {
  const int named = fifo_path_fd(path, false);
  if (named < 0) return -1;
  const int fd = reopen_end(named, flags);
  close_keeping_errno(named);
  return fd;
}

int reopen_end(int fd, int flags) { return open(FdPath(fd).text, flags); }

bool is_pipe_of(const struct stat &st, int fd) {
  struct stat held;
  return S_ISFIFO(st.st_mode) && fstat(fd, &held) == 0 && st.st_dev == held.st_dev &&
         st.st_ino == held.st_ino;
}

bool path_names_pipe_of(const char *path, int fd) {
  struct stat st;
  return lstat(path, &st) == 0 && is_pipe_of(st, fd);
}

}  // namespace zamto
