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
  // The whole file; valid JSON however the run ended. A receive's event may come in before
  // its send's, so the arrows are drawn here, from everything seen.
  std::string json() const;

 private:
  // Sending pids by what a receive sees of a record, in the order sent.
  using Senders = std::map<std::string, std::vector<int32_t>>;

  void note_tracks(const zamto_trace_delivery &delivery);
  static std::string entry(const zamto_platform_trace_event &event, Senders *in_flight);

  std::vector<zamto_platform_trace_event> events_;
  std::map<int32_t, std::string> processes_;
  std::map<std::pair<int32_t, int32_t>, std::string> threads_;
  unsigned long long dropped_ = 0;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_H
