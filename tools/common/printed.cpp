/*
 * Formats through a 256-byte stack buffer into a std::string; a negative vsnprintf result gives an
 * empty string.
 */
#include "printed.h"

#include <stdarg.h>
#include <stdio.h>

namespace zamto_tool {

std::string printed(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return length < 0 ? std::string() : std::string(text);
}

}  // namespace zamto_tool
