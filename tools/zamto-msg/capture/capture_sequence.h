// capture_sequence.h - a capture read as the chart and the statistics read a timeline: each
// send joined to its receive, timer expiries with their lateness, each timer from its start to
// its cancel or expiry, and the gaps' dropped events.
#ifndef ZAMTO_MSG_CAPTURE_SEQUENCE_H
#define ZAMTO_MSG_CAPTURE_SEQUENCE_H

#include <stdio.h>

#include <string>

#include "sequence_model.h"

namespace zamto_msg {

// Reads the capture in `in` into `model`; false with a one-line `error` ("byte N: ...") when
// it is damaged or no zamto-msg capture.
bool read_capture_sequence(FILE *in, SequenceModel *model, std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CAPTURE_SEQUENCE_H
