// timeline.h - what the monitor saw, written as it comes as a Trace Event JSON array
// (chrome://tracing, ui.perfetto.dev, zamto-msg chart): a track per process and thread, a slice
// per send and receive with a flow from each send to its receive, each timer from its start to
// its cancel or expiry as a slice on a track of its own, instants for the rest, and a mark
// where events were dropped. Every event goes whole after its separator, and the file is
// written only at an event's end, so a file cut by a kill lacks only its closing bracket.
#ifndef ZAMTO_MSG_TIMELINE_H
#define ZAMTO_MSG_TIMELINE_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zamto_trace_watch.h"

namespace zamto_msg {

class Timeline {
 public:
  // Writes into `file`, at most `limit` bytes (0: no limit); past it, one mark says the
  // timeline is full and the rest is left out. The first events name the monitor (`self`, its
  // pid) and the queue layout it watches from `start_ns` on.
  Timeline(FILE *file, unsigned long long limit, int32_t self, const std::string &layout,
           uint64_t start_ns);
  // An event or a gap, in time order.
  void add(const zamto_trace_delivery &delivery);
  // Puts what was written on disk; false with errno when the file refused it.
  bool flush();
  // Timers still pending as slices reaching the last event, and the closing bracket.
  bool close();
  bool full() const { return full_; }

 private:
  struct OpenTimer {
    uint64_t start_ns;
    int32_t track;
    uint32_t queue;
    int32_t msg_type;
  };
  using TimerKey = std::pair<int32_t, uint64_t>;  // pid, handle

  void write(const std::string &event);
  void write_gathered();
  void name_process(int32_t pid, const std::string &name);
  void name_tracks(const zamto_trace_delivery &delivery);
  void name_track(int32_t pid, int32_t tid, const std::string &name);
  void add_event(const zamto_platform_trace_event &e);
  void add_record_end(const zamto_platform_trace_event &e);
  void write_flow(bool start, int32_t sender, uint32_t msg_id, int32_t pid, int32_t tid,
                  uint64_t ts_ns);
  void add_timer(const zamto_platform_trace_event &e);
  void end_timer(const TimerKey &key, const OpenTimer &timer, uint64_t end_ns, const char *how);
  int32_t timer_track(const TimerKey &key);

  FILE *file_;
  const unsigned long long limit_;
  const int32_t self_;
  std::string gathered_;  // whole events not yet written
  unsigned long long written_ = 0;
  bool first_ = true;
  bool full_ = false;
  bool write_failed_ = false;
  int write_errno_ = 0;
  uint64_t last_ns_;
  std::set<int32_t> processes_;
  std::map<std::pair<int32_t, int32_t>, std::string> threads_;  // each track's name as written
  // Sending pids by what a receive sees of a record, in the order sent.
  std::map<std::string, std::vector<int32_t>> in_flight_;
  // Receives that came before their send (a ring read later than the hold allows, as under
  // an emulator), by what they saw of the record; their flow ends follow the send's start.
  struct EarlyReceive {
    int32_t pid, tid;
    uint64_t ts_ns;
  };
  std::map<std::string, std::vector<EarlyReceive>> early_receives_;
  size_t early_count_ = 0;
  std::map<TimerKey, OpenTimer> timers_;
  std::map<TimerKey, int32_t> timer_tracks_;
  std::map<int32_t, int32_t> timer_tracks_per_pid_;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_H
