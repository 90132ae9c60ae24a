// sequence_svg.h - one page of a sequence chart as a self-contained SVG document.
#ifndef ZAMTO_MSG_SEQUENCE_SVG_H
#define ZAMTO_MSG_SEQUENCE_SVG_H

#include <stddef.h>

#include <string>

#include "chart_pages.h"
#include "sequence_model.h"

namespace zamto_msg {

// Page `index` of `pages`: its time range, a head and lifeline per module, time running down
// one row per moment, an arrow per record with its type (each a <g class="record ...">), a
// mark per timer expiry (<g class="expiry">), start and cancel (<g class="timer-start">,
// <g class="timer-cancel">), a bar per timer span (<g class="timer">), the totals and a legend.
// Wide enough for every label; a label's full text is in its <title>.
std::string sequence_svg(const SequenceModel &model, const ChartPages &pages, size_t index);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_SEQUENCE_SVG_H
