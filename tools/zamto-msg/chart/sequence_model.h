// sequence_model.h - what a sequence chart shows of a timeline the monitor wrote: the modules,
// one arrow per record (a send and its receive joined by their flow), the timers' starts,
// cancels, expiries and spans. Names are kept once each and referred to by number, so that the
// model costs a few words per event however long the names are.
#ifndef ZAMTO_MSG_SEQUENCE_MODEL_H
#define ZAMTO_MSG_SEQUENCE_MODEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "timeline_reader.h"

namespace zamto_msg {

using NameId = uint32_t;

struct RecordArrow {
  NameId from = 0;  // the sending module
  NameId to = 0;    // the receiving module
  NameId type = 0;  // the message type's name
  double sent_us = 0;
  double received_us = 0;
  bool sent = false;      // the timeline has its send
  bool received = false;  // the timeline has its receive
  bool failed = false;    // the send failed: the record never reached the queue
  // The missing end must have been dropped: a queue delivers in order, and a record sent
  // later to the same queue was received (or one sent earlier was received before this one).
  bool other_end_dropped = false;
};

struct Expiry {
  NameId module = 0;
  NameId type = 0;
  double at_us = 0;
  long long lateness_us = 0;
};

// A timer's start or cancel, as the timeline marks it.
struct TimerMark {
  NameId module = 0;
  NameId type = 0;
  double at_us = 0;
  bool cancel = false;
};

// Any other event of the tap, by its name, on its process's module's lifeline.
struct EventMark {
  NameId module = 0;
  NameId name = 0;
  double at_us = 0;
};

// A timer from its start to its cancel or expiry (or the timeline's end while pending).
struct TimerSpan {
  NameId module = 0;
  NameId type = 0;
  NameId handle = 0;
  double start_us = 0;
  double end_us = 0;
  bool pending = false;  // neither cancelled nor expired when the timeline ends
};

struct SequenceModel {
  std::vector<std::string> names;  // every module, type and handle, once each
  std::vector<NameId> modules;     // in order of first appearance
  std::vector<RecordArrow> arrows;  // in order of their first end
  std::vector<Expiry> expiries;
  std::vector<TimerMark> timer_marks;
  std::vector<EventMark> event_marks;
  std::vector<TimerSpan> timers;
  long long dropped_events = 0;

  const std::string &name(NameId id) const { return names[id]; }
};

// Reads a timeline's events (see timeline_reader.h) into `model`; false with a one-line
// `error` when it is not a timeline.
bool read_sequence(FILE *in, SequenceModel *model, std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_SEQUENCE_MODEL_H
