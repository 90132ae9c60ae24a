// chart_pages.h - a sequence model cut into pages a renderer can draw: each page at most
// kPageRows moments tall and kPageLanes modules wide, items in time order, every item on the
// page of its first moment.
#ifndef ZAMTO_MSG_CHART_PAGES_H
#define ZAMTO_MSG_CHART_PAGES_H

#include <stddef.h>

#include <vector>

#include "sequence_model.h"

namespace zamto_msg {

// At 22 px a row this keeps a page well under the 32,767 px that renderers accept.
constexpr size_t kPageRows = 1000;
constexpr size_t kPageLanes = 24;

// What to draw: a time window in milliseconds from the timeline's first moment, and the
// modules whose events to keep (their records' other ends too); all when empty.
struct ChartSelection {
  double from_ms = 0;
  double to_ms = -1;  // below from_ms: to the end
  std::vector<NameId> modules;
};

struct ChartPage {
  std::vector<double> times;  // the page's rows: distinct moments in time order
  std::vector<NameId> lanes;  // its modules, in the model's order
  std::vector<size_t> arrows, expiries, timer_marks, event_marks, timers;  // into the model
};

struct ChartPages {
  double origin_us = 0;  // the timeline's first moment: times are shown from it
  std::vector<ChartPage> pages;  // at least one, empty when nothing is selected
};

ChartPages chart_pages(const SequenceModel &model, const ChartSelection &selection);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CHART_PAGES_H
