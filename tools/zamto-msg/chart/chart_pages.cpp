#include "chart_pages.h"

#include <algorithm>

namespace zamto_msg {
namespace {

enum class ItemKind { kArrow, kExpiry, kTimerMark, kEventMark, kTimer };

// Anything drawn: at its first moment, reaching to its second (the same for a mark), on the
// lanes of one or two modules.
struct Item {
  ItemKind kind;
  size_t index;
  double first, second;
  NameId a, b;
};

// Marks of one moment on one module's lane.
template <typename Mark>
void add_marks(ItemKind kind, const std::vector<Mark> &marks, std::vector<Item> *items) {
  for (size_t i = 0; i < marks.size(); ++i)
    items->push_back({kind, i, marks[i].at_us, marks[i].at_us, marks[i].module, marks[i].module});
}

std::vector<Item> items_of(const SequenceModel &model) {
  std::vector<Item> items;
  items.reserve(model.arrows.size() + model.expiries.size() + model.timer_marks.size() +
                model.event_marks.size() + model.timers.size());
  for (size_t i = 0; i < model.arrows.size(); ++i) {
    const RecordArrow &a = model.arrows[i];
    const double first = a.sent ? a.sent_us : a.received_us;
    items.push_back({ItemKind::kArrow, i, first, a.sent && a.received ? a.received_us : first,
                     a.from, a.to});
  }
  add_marks(ItemKind::kExpiry, model.expiries, &items);
  add_marks(ItemKind::kTimerMark, model.timer_marks, &items);
  add_marks(ItemKind::kEventMark, model.event_marks, &items);
  for (size_t i = 0; i < model.timers.size(); ++i) {
    const TimerSpan &t = model.timers[i];
    items.push_back({ItemKind::kTimer, i, t.start_us, t.end_us, t.module, t.module});
  }
  return items;
}

void keep_selected(const SequenceModel &model, const ChartSelection &selection, double origin,
                   std::vector<Item> *items) {
  std::vector<bool> chosen(model.names.size(), selection.modules.empty());
  for (const NameId module : selection.modules) chosen[module] = true;
  const double from = origin + selection.from_ms * 1000;
  const bool bounded = selection.to_ms >= selection.from_ms;
  const double to = origin + selection.to_ms * 1000;
  auto within = [&](double us) { return us >= from && (!bounded || us <= to); };
  items->erase(std::remove_if(items->begin(), items->end(),
                              [&](const Item &item) {
                                const bool module = chosen[item.a] || chosen[item.b];
                                return !module || !(within(item.first) || within(item.second));
                              }),
               items->end());
}

void add_item(const Item &item, ChartPage *page) {
  switch (item.kind) {
    case ItemKind::kArrow: page->arrows.push_back(item.index); break;
    case ItemKind::kExpiry: page->expiries.push_back(item.index); break;
    case ItemKind::kTimerMark: page->timer_marks.push_back(item.index); break;
    case ItemKind::kEventMark: page->event_marks.push_back(item.index); break;
    case ItemKind::kTimer: page->timers.push_back(item.index); break;
  }
}

// The pages' rows and lanes once their items are known.
struct PageSpan {
  size_t first_row, last_item_row, last_end_row;
};

}  // namespace

ChartPages chart_pages(const SequenceModel &model, const ChartSelection &selection) {
  ChartPages out;
  std::vector<Item> items = items_of(model);
  bool any = false;
  for (const Item &item : items) {
    const double earliest = std::min(item.first, item.second);
    out.origin_us = any ? std::min(out.origin_us, earliest) : earliest;
    any = true;
  }
  keep_selected(model, selection, out.origin_us, &items);
  std::stable_sort(items.begin(), items.end(),
                   [](const Item &x, const Item &y) { return x.first < y.first; });

  std::vector<double> times;
  times.reserve(items.size() * 2);
  for (const Item &item : items) {
    times.push_back(item.first);
    times.push_back(item.second);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  auto row_of = [&](double us) {
    return static_cast<size_t>(std::lower_bound(times.begin(), times.end(), us) - times.begin());
  };

  std::vector<size_t> rank(model.names.size(), 0);
  for (size_t i = 0; i < model.modules.size(); ++i) rank[model.modules[i]] = i;
  std::vector<bool> on_page(model.names.size(), false);
  std::vector<PageSpan> spans;
  auto close_page = [&]() {
    for (const NameId lane : out.pages.back().lanes) on_page[lane] = false;
  };
  for (const Item &item : items) {
    const size_t row = row_of(item.first);
    const size_t new_lanes = !on_page[item.a] + (item.b != item.a && !on_page[item.b]);
    if (!out.pages.empty() && (row - spans.back().first_row >= kPageRows ||
                               out.pages.back().lanes.size() + new_lanes > kPageLanes)) {
      close_page();
      out.pages.emplace_back();
      spans.push_back({row, row, row});
    } else if (out.pages.empty()) {
      out.pages.emplace_back();
      spans.push_back({row, row, row});
    }
    ChartPage &page = out.pages.back();
    for (const NameId module : {item.a, item.b}) {
      if (on_page[module]) continue;
      on_page[module] = true;
      page.lanes.push_back(module);
    }
    add_item(item, &page);
    spans.back().last_item_row = row;
    spans.back().last_end_row = std::max(spans.back().last_end_row, row_of(item.second));
  }
  if (out.pages.empty()) {
    out.pages.emplace_back();
    return out;
  }
  close_page();

  for (size_t i = 0; i < out.pages.size(); ++i) {
    ChartPage &page = out.pages[i];
    const PageSpan &span = spans[i];
    size_t last = std::min(span.first_row + kPageRows - 1, span.last_end_row);
    if (i + 1 < out.pages.size())
      last = std::min(last, std::max<size_t>(spans[i + 1].first_row, 1) - 1);
    last = std::max(last, span.last_item_row);
    page.times.assign(times.begin() + static_cast<long>(span.first_row),
                      times.begin() + static_cast<long>(last) + 1);
    std::sort(page.lanes.begin(), page.lanes.end(),
              [&](NameId x, NameId y) { return rank[x] < rank[y]; });
  }
  return out;
}

}  // namespace zamto_msg
