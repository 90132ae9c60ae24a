// timeline.h - what the monitor saw, as a Trace Event JSON file (chrome://tracing, Perfetto):
// a track per process and thread, a slice per send and receive, a flow arrow from each send to
// its receive, timer expiries as instants with their lateness, the dropped-event count.
#ifndef ZAMTO_MSG_TIMELINE_H
#define ZAMTO_MSG_TIMELINE_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zamto_trace_watch.h"

namespace zamto_msg {

class Timeline {
 public:
  void add(const zamto_trace_delivery &delivery);
  // Events the modules dropped, shown or not.
  void add_dropped(unsigned long long count) { dropped_ += count; }
  // The whole file; valid JSON however the run ended.
  std::string json() const;

 private:
  void note_tracks(const zamto_trace_delivery &delivery);
  std::string entry(const zamto_trace_delivery &delivery);

  std::vector<std::string> entries_;
  std::map<int32_t, std::string> processes_;
  std::map<std::pair<int32_t, int32_t>, std::string> threads_;
  // Sends not yet received, by what the receive sees of a record, to the sending pids in order.
  std::map<std::string, std::vector<int32_t>> in_flight_;
  unsigned long long dropped_ = 0;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_H
