// internal.cpp - the helpers that internal.h declares for every area.
#include "internal.h"

#include <string.h>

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

}  // namespace zamto
