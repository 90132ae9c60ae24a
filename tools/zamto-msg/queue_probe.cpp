#include "queue_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace zamto_msg {

int queue_reader_state(const std::string &path) {
  // A non-blocking open for writing succeeds only while the pipe has a reader; the module's
  // own read end is also a write end, so closing this one never shows it an end of file.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

}  // namespace zamto_msg
