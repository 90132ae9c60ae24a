// sequence_svg.h - a sequence model drawn as a self-contained SVG document.
#ifndef ZAMTO_MSG_SEQUENCE_SVG_H
#define ZAMTO_MSG_SEQUENCE_SVG_H

#include <string>

#include "sequence_model.h"

namespace zamto_msg {

// A lifeline per module, time running down one row per moment, an arrow per record with its
// type (each a <g class="record ...">), a mark per timer expiry (<g class="expiry">).
std::string sequence_svg(const SequenceModel &model);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_SEQUENCE_SVG_H
