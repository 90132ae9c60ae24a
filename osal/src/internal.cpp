// internal.cpp - the helpers that internal.h declares for every area.
#include "internal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zamto_platform.h"

namespace zamto {

void assert_fail(const char *expr, const char *file, unsigned line, const char *func) noexcept {
  // The platform's own failure path, not the gated library log: a dying process must not be
  // silent, and on a device it is the Android log that somebody reads.
  zamto_platform_assert_fail(expr, file, line, func);
}

bool bounded_copy(char *dst, size_t size, const char *src, const char *func, int line,
                  const char *shown) noexcept {
  const size_t len = strlen(src);
  const bool cut = len >= size;
  const size_t kept = cut ? size - 1 : len;
  memcpy(dst, src, kept);
  dst[kept] = '\0';
  if (cut) ZLOG_WARN("%s]%d %s was truncated!!", func, line, shown);
  return cut;
}

int open_of_type(const char *path, int flags, unsigned type) noexcept {
  const int fd = open(path, flags);
  if (fd < 0) return -1;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (known && (st.st_mode & S_IFMT) == type) return fd;
  const int err = known ? EINVAL : errno;
  close(fd);
  errno = err;
  return -1;
}

}  // namespace zamto
