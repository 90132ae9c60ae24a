// internal.cpp - the helpers that internal.h declares for every area.
#include "internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace zamto {

void assert_fail(const char *expr, const char *file, unsigned line, const char *func) noexcept {
  // stderr rather than the log: the log is gated and may be silent, a dying process must not be.
  fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, func, expr);
  fflush(stderr);
  abort();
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
