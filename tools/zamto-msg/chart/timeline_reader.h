// timeline_reader.h - the events of a timeline the monitor wrote, read one at a time: the
// Trace Event format's object form ({"traceEvents":[...],"otherData":{...}}) or its array form
// ([event, event, ...), which may lack its closing bracket and end in a torn event, as a file
// still being written, or cut by a kill, does.
#ifndef ZAMTO_MSG_TIMELINE_READER_H
#define ZAMTO_MSG_TIMELINE_READER_H

#include <stdio.h>

#include <string>

namespace zamto_msg {

// The fields of one event that the chart reads; a field absent or of another kind is empty
// (its has_ flag false for a number).
struct TimelineEvent {
  std::string phase, category, name;
  std::string id;  // a flow's id as written, a number or a string
  double pid = 0, tid = 0, ts = 0, dur = 0;
  bool has_dur = false;
  struct Args {
    std::string source, destination, type, module, handle, end;
    double result = 0, lateness_us = 0;
    double count = 0;  // a drop mark's events
  } args;
};

class TimelineSink {
 public:
  virtual ~TimelineSink() = default;
  virtual void event(const TimelineEvent &event) = 0;
  // The count of events the modules dropped, where the object form's otherData says it.
  virtual void dropped_events(double count) = 0;
};

// Reads the timeline in `in` into `sink`; false with a one-line `error` ("byte N: ...") when it
// is not JSON or not a timeline's shape.
bool read_timeline(FILE *in, TimelineSink *sink, std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_READER_H
