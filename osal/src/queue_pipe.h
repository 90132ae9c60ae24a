// queue_pipe.h - the named pipe at a queue's path: its path, making it, its mode and group, and
// opening its ends.
//
// Any process of the pipe's group may write into the pipe folder, so whatever lies at a path by
// the time a step runs may not be what the step before made. Every step reaches the file through
// a path descriptor that follows no symlink and is checked to be a FIFO, and changes or opens
// that FIFO alone; the ends are opened anew from it, so their flags are exactly the ones asked
// for and resolve nothing at the path again.
#ifndef ZAMTO_OSAL_QUEUE_PIPE_H
#define ZAMTO_OSAL_QUEUE_PIPE_H

#include <stddef.h>
#include <sys/stat.h>

#include "zamto_os_api.h"

namespace zamto {

constexpr size_t kPipePathSize = 64;

// The prefix followed by the index, cut to 63 characters when longer.
void pipe_path(int32 index, char (&path)[kPipePathSize]);

// A fresh FIFO at the path: whatever lies there goes first, since a pipe left by an earlier run
// may hold stale records. Failures are logged under `func` and ignored.
void make_pipe(const char *func, const char *path);

// Mode 0660 and group gps for the FIFO at the path, each step with its line on failure under
// `func`; returns the last permission step's result (0 or -1). A FIFO of another user, or any
// other file, is left as it is and both steps fail.
int32 grant_to_group(const char *func, const char *path);

// Opens the FIFO at the path with exactly `flags`; -1 with errno when the open fails or anything
// else lies there (ELOOP a symlink, EISDIR a folder, EINVAL another file).
int open_fifo_at(const char *path, int flags);

// Opens the pipe of which fd is an end once more, with exactly `flags`; -1 with errno.
int reopen_end(int fd, int flags);

// Whether st is the FIFO of which fd is an end.
bool is_pipe_of(const struct stat &st, int fd);

// Whether the path still names the pipe of which fd is an end.
bool path_names_pipe_of(const char *path, int fd);

}  // namespace zamto

#endif  // ZAMTO_OSAL_QUEUE_PIPE_H
