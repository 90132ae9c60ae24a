// trace_watcher.h - a watcher of the trace tap in a forked process, reading every event as
// zamto-msg monitor does, for the benchmarks that show the tap's cost with someone watching.
#ifndef ZAMTO_BENCH_TRACE_WATCHER_H
#define ZAMTO_BENCH_TRACE_WATCHER_H

#include <sys/types.h>

namespace zamto_bench {

class TraceWatcher {
 public:
  // Returns once the watcher watches this process's queue layout (or failed: !watching()).
  TraceWatcher();
  // Stops it and collects its counts.
  ~TraceWatcher();
  TraceWatcher(const TraceWatcher &) = delete;
  TraceWatcher &operator=(const TraceWatcher &) = delete;

  bool watching() const { return watching_; }
  // Events read and events the modules reported dropped; valid after stop().
  void stop();
  unsigned long long events() const { return counts_[0]; }
  unsigned long long dropped() const { return counts_[1]; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  int counts_fd_ = -1;
  bool watching_ = false;
  unsigned long long counts_[2] = {0, 0};
};

}  // namespace zamto_bench

#endif  // ZAMTO_BENCH_TRACE_WATCHER_H
