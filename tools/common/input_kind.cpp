/*
 * Tells usable input from other descriptors by the fstat mode, with isatty separating terminals
 * from other character devices.
 */
#include "input_kind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zamto_tool {

bool is_file_or_stream(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
         (S_ISCHR(st.st_mode) && isatty(fd));
}

}  // namespace zamto_tool
