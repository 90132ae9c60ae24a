#include "trace_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zamto_trace_watch.h"

namespace zamto_bench {
namespace {

// Reads events until a byte comes on the stop pipe or it closes, then reports its counts on `report`.
int watch(int stop, int report) {
  if (zamto_trace_watch_start(0) < 0) return 1;
  unsigned long long counts[2] = {0, 0};
  if (write(report, "w", 1) != 1) return 2;
  for (;;) {
    zamto_trace_delivery delivery;
    const int got = zamto_trace_watch_next(&delivery, 10);
    if (got == 1) {
      if (delivery.dropped == 0) ++counts[0];
      counts[1] += delivery.dropped;
      continue;
    }
    struct pollfd stopping = {stop, POLLIN, 0};
    if (poll(&stopping, 1, 0) != 0) break;
  }
  zamto_trace_watch_stop();
  return write(report, counts, sizeof(counts)) == static_cast<ssize_t>(sizeof(counts)) ? 0 : 3;
}

}  // namespace

TraceWatcher::TraceWatcher() {
  int stop[2], report[2];
  if (pipe(stop) != 0) return;
  if (pipe(report) != 0) {
    close(stop[0]);
    close(stop[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // While the child held its own copy of this write end, the parent's close could not signal the
    // stop.
    close(stop[1]);
    close(report[0]);
    _exit(watch(stop[0], report[1]));
  }
  close(stop[0]);
  // With this copy closed, a child that exits early makes the read below return 0, not block.
  close(report[1]);
  stop_fd_ = stop[1];
  counts_fd_ = report[0];
  char ready;
  watching_ = pid_ > 0 && read(counts_fd_, &ready, 1) == 1;
}

void TraceWatcher::stop() {
  if (stop_fd_ < 0) return;
  // A byte, not only the close: a watcher forked later holds this pipe's write end too.
  const char stop_now = 1;
  const ssize_t told = write(stop_fd_, &stop_now, 1);
  (void)told;  // without it, the close below still stops the last watcher forked
  close(stop_fd_);
  stop_fd_ = -1;
  if (read(counts_fd_, counts_, sizeof(counts_)) != static_cast<ssize_t>(sizeof(counts_)))
    counts_[0] = counts_[1] = 0;
  close(counts_fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

TraceWatcher::~TraceWatcher() { stop(); }

}  // namespace zamto_bench
