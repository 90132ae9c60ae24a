#include "queue_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zamto_msg {

int queue_reader_state(const std::string &path) {
  // A non-blocking open for writing succeeds only while the pipe has a reader; the module's
  // own read end is also a write end, so closing this one never shows it an end of file.
  // Only a FIFO counts: the library's own send refuses anything else at the path.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  const int state = fstat(fd, &st) != 0 ? errno : S_ISFIFO(st.st_mode) ? 0 : EINVAL;
  close(fd);
  return state;
}

}  // namespace zamto_msg
