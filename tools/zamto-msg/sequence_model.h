// sequence_model.h - what a sequence chart shows of a timeline the monitor wrote: the modules,
// one arrow per record (a send and its receive joined by their flow), the timer expiries.
#ifndef ZAMTO_MSG_SEQUENCE_MODEL_H
#define ZAMTO_MSG_SEQUENCE_MODEL_H

#include <string>
#include <vector>

#include "json_reader.h"

namespace zamto_msg {

struct RecordArrow {
  std::string from;  // the sending module
  std::string to;    // the receiving module
  std::string type;  // the message type's name
  double sent_us = 0;
  double received_us = 0;
  bool sent = false;      // the timeline has its send
  bool received = false;  // the timeline has its receive
  bool failed = false;    // the send failed: the record never reached the queue
};

struct Expiry {
  std::string module;
  std::string type;
  double at_us = 0;
  long long lateness_us = 0;
};

struct SequenceModel {
  std::vector<std::string> modules;  // in order of first appearance
  std::vector<RecordArrow> arrows;   // in order of their first end
  std::vector<Expiry> expiries;
  long long dropped_events = 0;
};

// Reads `timeline` (the Trace Event document); false with a one-line `error` when it is not
// the monitor's shape.
bool read_sequence(const JsonValue &timeline, SequenceModel *model, std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_SEQUENCE_MODEL_H
