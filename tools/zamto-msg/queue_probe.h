// queue_probe.h - whether a queue's pipe has a reader, asked without reading from it.
#ifndef ZAMTO_MSG_QUEUE_PROBE_H
#define ZAMTO_MSG_QUEUE_PROBE_H

#include <string>

namespace zamto_msg {

// 0 when the pipe at `path` has a reader (some process holds the queue), else the errno that
// tells why not: ENOENT no pipe (the module is not running), ENXIO no reader (it went away),
// ELOOP or EINVAL something other than a pipe at the path (a symlink, a file).
int queue_reader_state(const std::string &path);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_QUEUE_PROBE_H
