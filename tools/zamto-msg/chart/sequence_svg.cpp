/*
 * Draws one page of a sequence chart as a complete SVG document in a string. sequence_svg() makes
 * a Page, which maps modules to lanes and moments to rows, and the smaller functions turn the
 * timers, records, expiries and marks listed for that page into markup. Labels widen the Page as
 * they are placed, so the body and footer are built first and the svg element, which needs the
 * final width, is written afterwards and put in front. The pieces are joined in paint order, since
 * SVG draws later elements over earlier ones.
 */
#include "sequence_svg.h"

#include <algorithm>

#include "printed.h"
#include "xml_text.h"

namespace zamto_msg {
namespace {

using zamto_tool::printed;

constexpr int kTimeColumn = 110;  // the left column with each row's time
// A lifeline runs down the middle of its lane: the first is at 110 + 110 = 220, the second at 440.
constexpr int kLaneWidth = 220;
constexpr int kHeaderHeight = 84;  // the page's caption, then the module heads
constexpr int kRowHeight = 22;
// How far the arrow of a record that a module sends to itself swings out to the right.
constexpr int kSelfLoopWidth = 36;
constexpr int kTimerBarOffset = 10;  // a timer's bar, left of its module's lifeline
// Takes effect for pages of up to two lanes, which would need only 550; three lanes already take
// 770.
constexpr double kMinWidth = 560;
// Longer labels are shortened in the middle: a page stays far narrower than renderers allow.
constexpr size_t kMaxLabelChars = 96;

// The legend's samples take a "sample-" class of their own, so that they count as no mark.
const char kStyle[] =
    "<style>\n"
    "text{font-family:sans-serif;font-size:12px;fill:#222}\n"
    ".caption{font-weight:bold}\n"
    ".head rect{fill:#e8eef7;stroke:#345}\n"
    ".head text{font-weight:bold;text-anchor:middle}\n"
    ".lifeline{stroke:#89a;stroke-dasharray:4 4}\n"
    ".time{fill:#667;font-size:11px}\n"
    ".record line,.record path,.sample-record line{stroke:#1f5fa8;stroke-width:1.4;fill:none}\n"
    ".unmatched line,.unmatched path,.sample-missing-end line{stroke-dasharray:5 3}\n"
    ".failed line,.failed path,.sample-failure line{stroke:#b3261e;stroke-dasharray:2 3}\n"
    ".expiry circle,.sample-expiry circle{fill:#e8a200;stroke:#7a5500}\n"
    ".expiry text{fill:#7a5500}\n"
    ".timer rect,.sample-timer rect{fill:#c9b3e6;stroke:#5b3a8c;stroke-width:0.6}\n"
    ".timer-start path,.sample-timer-start path{fill:#2e7d32}\n"
    ".timer-cancel path,.sample-timer-cancel path{stroke:#5b3a8c;stroke-width:2;fill:none}\n"
    "</style>\n";

// refX puts the marker's reference point on the tip, so the head ends exactly where the line does.
// The id is what the arrows' marker-end refers to.
const char kArrowHead[] =
    "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
    "markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0 L10 5 L0 10 z\" fill=\"#1f5fa8\"/>"
    "</marker></defs>\n";

// Times arrive in microseconds and are shown relative to the origin: 12500 with an origin of 10000
// gives "+2.500 ms".
std::string time_label(double us, double origin_us) {
  return printed("+%.3f ms", (us - origin_us) / 1000.0);
}

// One page being drawn: where each lane and moment is, and how far right its text reaches.
class Page {
 public:
  Page(const SequenceModel &model, const ChartPages &pages, size_t index)
      : model_(model), page_(pages.pages[index]), origin_(pages.origin_us),
        lane_x_(model.names.size(), 0) {
    // lane_x_ is indexed by NameId over all the model's names, not by lane, so x() is a plain
    // lookup. A module without a lane on this page keeps 0.
    for (size_t i = 0; i < page_.lanes.size(); ++i)
      lane_x_[page_.lanes[i]] = kTimeColumn + kLaneWidth * (static_cast<double>(i) + 0.5);
    right_ = std::max(kMinWidth, kTimeColumn + kLaneWidth * static_cast<double>(std::max<size_t>(
                                                            page_.lanes.size(), 1)));
  }

  // Rows have a fixed height whatever time lies between them: three times end at 84 + 3 * 22 =
  // 150.
  double bottom() const {
    return kHeaderHeight + kRowHeight * static_cast<double>(page_.times.size());
  }
  // Grows with each label that does not fit, so it is final only after the last one is placed.
  double right() const { return right_; }
  double x(NameId module) const { return lane_x_[module]; }
  // The moment's row; a moment off the page is drawn at its edge, and `off` says so.
  double y(double us, bool *off = nullptr) const {
    const auto &times = page_.times;
    // A page without times counts as before, which also keeps front() and back() from being called
    // on an empty list.
    const bool before = times.empty() || us < times.front(), after = !before && us > times.back();
    if (off != nullptr) *off = before || after;
    if (before) return kHeaderHeight;
    if (after) return bottom();
    // Needs times in ascending order. With times 100, 200 and 300, the moment 200 falls in row 1
    // and is drawn at 84 + 22 * 1.5 = 117. A moment between two rows, such as 150, takes the later
    // one.
    const size_t row = std::lower_bound(times.begin(), times.end(), us) - times.begin();
    return kHeaderHeight + kRowHeight * (static_cast<double>(row) + 0.5);
  }
  const std::string &name(NameId id) const { return model_.name(id); }
  std::string when(double us) const { return time_label(us, origin_); }

  // Widens the page to hold `shown` from x rightwards.
  void fit(double x, const std::string &shown) {
    right_ = std::max(right_, x + text_width(shown) + 16);
  }
  // A label that starts at x and reads rightwards, shortened; the page widens to hold it.
  std::string label(double x, double y, const std::string &text) {
    const std::string shown = shortened(text, kMaxLabelChars);
    fit(x, shown);
    // The text is appended after printed() has run, so a percent sign in a name is never read as a
    // format.
    return printed("<text x=\"%.1f\" y=\"%.1f\">", x, y) + xml_text(shown) + "</text>";
  }

 private:
  const SequenceModel &model_;
  const ChartPage &page_;
  double origin_;
  std::vector<double> lane_x_;
  double right_;
};

// Viewers commonly show a title as a tooltip, which is where the full text of a shortened label
// can still be read.
std::string title(const std::string &text) { return "<title>" + xml_text(text) + "</title>"; }

// What an arrow with an end missing says about it.
const char *missing_end_note(const RecordArrow &a, long long dropped_events) {
  // Failure is tested first, because a failed send has no receive to miss and would otherwise be
  // reported as lacking one.
  if (a.failed) return " (send failed)";
  if (!a.received) return a.other_end_dropped ? " (its receive was dropped)" : " (no receive seen)";
  if (!a.sent) {
    if (a.other_end_dropped) return " (its send was dropped)";
    // Once events were dropped, a missing send may be one of them, so the note claims an earlier
    // send only when the count is not above zero.
    return dropped_events > 0 ? " (its send is not in the timeline)" : " (sent before the timeline)";
  }
  return "";
}

std::string arrow_svg(const RecordArrow &a, long long dropped_events, Page *page) {
  const double x1 = page->x(a.from), x2 = page->x(a.to);
  // The arrow starts at whichever end is known. With only one end, y2 equals y1 and the line
  // between two lanes is level.
  const double y1 = page->y(a.sent ? a.sent_us : a.received_us);
  bool cut = false;
  // A receive later than the page's last time is drawn at the bottom edge and sets cut; the note
  // then gives the real time, which the drawing cannot show.
  const double y2 = a.sent && a.received ? page->y(a.received_us, &cut) : y1;
  std::string kind = "record";
  // A failed send takes only the failed class, even though its receive is missing too.
  if (a.failed) kind += " failed";
  else if (!a.sent || !a.received) kind += a.other_end_dropped ? " unmatched dropped" : " unmatched";
  std::string note = missing_end_note(a, dropped_events);
  if (cut) note += " (received at " + page->when(a.received_us) + ")";
  const std::string text = page->name(a.type) + note;
  std::string out = "<g class=\"" + kind + "\">" +
                    title(page->name(a.from) + " to " + page->name(a.to) + ": " + text);
  // Equal positions mean a record to the sender's own lane, where a straight line would have no
  // length.
  if (x1 == x2) {
    // The loop is at least half a row high, so it stays open when both ends share a row or one is
    // missing: from 95 it reaches down to 106.
    const double bottom = std::max(y2, y1 + kRowHeight / 2.0);
    // The path goes right, down to an absolute y, and back by the same width, so that its head
    // lands on the lifeline again.
    out += printed("<path d=\"M%.1f %.1f h%d V%.1f", x1, y1, kSelfLoopWidth, bottom) +
           printed(" h%d\" marker-end=\"url(#head)\"/>", -kSelfLoopWidth);
    out += page->label(x1 + kSelfLoopWidth + 6, (y1 + bottom) / 2 + 4, text);
  } else {
    // Short of the lifeline, so that the head's point touches it.
    const double end = x2 + (x2 > x1 ? -2 : 2);
    out += printed("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"", x1, y1, end, y2) +
           " marker-end=\"url(#head)\"/>";
    // Above the higher end, where the line falls away from it.
    out += page->label(std::min(x1, x2) + 8, std::min(y1, y2) - 4, text);
  }
  return out + "</g>\n";
}

std::string expiry_svg(const Expiry &e, Page *page) {
  // The lateness is printed as whole microseconds, already cut to an integer when the timeline was
  // read.
  const double x = page->x(e.module), y = page->y(e.at_us);
  const std::string text = "expiry " + page->name(e.type) + " (" + std::to_string(e.lateness_us) +
                           " us late)";
  return "<g class=\"expiry\">" + title(page->name(e.module) + ": " + text) +
         printed("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\"/>", x, y) +
         page->label(x + 9, y + 4, text) + "</g>\n";
}

std::string timer_mark_svg(const TimerMark &m, Page *page) {
  const double x = page->x(m.module), y = page->y(m.at_us);
  const char *what = m.cancel ? "cancel" : "start";
  // Both shapes fill an 8 by 8 box centred on the lifeline: a cross for a cancel, and for a start
  // a triangle pointing right. They carry no label, so the type and time are found only in the
  // title.
  const std::string shape =
      m.cancel ? printed("<path d=\"M%.1f %.1f l8 8 m0 -8 l-8 8\"/>", x - 4, y - 4)
               : printed("<path d=\"M%.1f %.1f l8 4 l-8 4 z\"/>", x - 4, y - 4);
  return printed("<g class=\"timer-%s\">", what) +
         title(page->name(m.module) + ": timer " + what + " " + page->name(m.type) + " at " +
               page->when(m.at_us)) +
         shape + "</g>\n";
}

std::string event_mark_svg(const EventMark &m, Page *page) {
  const double x = page->x(m.module), y = page->y(m.at_us);
  // The square is centred on the lifeline, and its label starts 9 to the right to clear it.
  return "<g class=\"event\">" +
         title(page->name(m.module) + ": " + page->name(m.name) + " at " + page->when(m.at_us)) +
         printed("<rect x=\"%.1f\" y=\"%.1f\" width=\"6\" height=\"6\"/>", x - 3, y - 3) +
         page->label(x + 9, y + 4, page->name(m.name)) + "</g>\n";
}

std::string timer_svg(const TimerSpan &t, Page *page) {
  const double x = page->x(t.module) - kTimerBarOffset;
  // y() holds both ends within the page, so a timer that began on an earlier page starts at the
  // header's edge. The minimum height of 4 keeps a timer visible when its start and end share a
  // row.
  const double top = page->y(t.start_us), bottom = std::max(page->y(t.end_us), top + 4);
  std::string text = page->name(t.module) + ": timer " + page->name(t.type);
  // A timer without a handle has an empty name here, and the brackets are left out.
  if (!page->name(t.handle).empty()) text += " (handle " + page->name(t.handle) + ")";
  text += ", from " + page->when(t.start_us) + " to " + page->when(t.end_us);
  return "<g class=\"timer\">" + title(text) +
         printed("<rect x=\"%.1f\" y=\"%.1f\" width=\"5\" height=\"%.1f\"/>", x - 2.5, top,
                 bottom - top) +
         "</g>\n";
}

// A sample of each mark with what it means, in rows as wide as the page.
std::string legend_svg(double y, Page *page) {
  // A sample is drawn around y = 0 and up to 24 wide, so that one translate can place it. Its
  // class must match a "sample-" selector in kStyle to get its look.
  struct Entry {
    const char *cls, *sample, *meaning;
  };
  static const Entry kEntries[] = {
      {"sample-record", "<line x1=\"0\" y1=\"0\" x2=\"24\" y2=\"0\"/>", "record, send to receive"},
      {"sample-record sample-missing-end", "<line x1=\"0\" y1=\"0\" x2=\"24\" y2=\"0\"/>",
       "an end not in the timeline"},
      {"sample-record sample-failure", "<line x1=\"0\" y1=\"0\" x2=\"24\" y2=\"0\"/>", "send failed"},
      {"sample-expiry", "<circle cx=\"12\" cy=\"0\" r=\"5\"/>", "timer expiry"},
      {"sample-timer-start", "<path d=\"M8 -4 l8 4 l-8 4 z\"/>", "timer start"},
      {"sample-timer-cancel", "<path d=\"M8 -4 l8 8 m0 -8 l-8 8\"/>", "timer cancel"},
      {"sample-timer", "<rect x=\"2\" y=\"-3\" width=\"20\" height=\"6\"/>", "timer running"},
  };
  std::string out = "<g class=\"legend\">";
  double x = 8;
  for (const Entry &entry : kEntries) {
    // The sample and its gap take 32, and 16 more separate the entry from the next.
    const double width = 32 + text_width(entry.meaning) + 16;
    // An entry that would cross the right edge starts a new row. One already at the row's start
    // stays there even if it is too wide, since moving it would only leave an empty row.
    if (x + width > page->right() && x > 8) {
      x = 8;
      y += 20;
    }
    // Raised by 4 from the text's baseline, so that the sample sits at about the middle of the
    // letters.
    out += printed("<g class=\"%s\" transform=\"translate(%.1f %.1f)\">", entry.cls, x, y - 4) +
           entry.sample + "</g>" +
           printed("<text class=\"time\" x=\"%.1f\" y=\"%.1f\">", x + 32, y) + entry.meaning +
           "</text>";
    x += width;
  }
  return out + "</g>\n";
}

}  // namespace

// The index counts from 0 and must be below the number of pages, which is not checked here; the
// caption shows it from 1.
std::string sequence_svg(const SequenceModel &model, const ChartPages &pages, size_t index) {
  const ChartPage &chart_page = pages.pages[index];
  Page page(model, pages, index);
  std::string body;
  // Timer bars come first, so that arrows and marks are painted over them.
  for (const size_t i : chart_page.timers) body += timer_svg(model.timers[i], &page);
  for (const size_t i : chart_page.arrows)
    body += arrow_svg(model.arrows[i], model.dropped_events, &page);
  for (const size_t i : chart_page.expiries) body += expiry_svg(model.expiries[i], &page);
  for (const size_t i : chart_page.timer_marks) body += timer_mark_svg(model.timer_marks[i], &page);
  for (const size_t i : chart_page.event_marks) body += event_mark_svg(model.event_marks[i], &page);

  const double bottom = page.bottom();
  std::string caption = printed("zamto-msg chart, page %zu of %zu", index + 1, pages.pages.size());
  // A page without rows has no first or last time, so its caption stops at the page number.
  if (!chart_page.times.empty())
    caption += ": " + page.when(chart_page.times.front()) + " to " +
               page.when(chart_page.times.back());
  const std::string totals = std::to_string(model.arrows.size()) + " records, " +
                             std::to_string(model.expiries.size()) + " timer expiries, " +
                             std::to_string(model.dropped_events) +
                             " events dropped by the modules";
  std::string footer = printed("<text class=\"time\" x=\"8\" y=\"%.1f\">", bottom + 24) +
                       xml_text(totals) + "</text>\n";
  // Both lines must be fitted before the legend is made, because the legend wraps at the page's
  // right edge as it stands then.
  page.fit(8, totals);
  page.fit(8, caption);
  footer += legend_svg(bottom + 48, &page);
  const double width = page.right();
  // Leaves room for three legend rows of 20, the first with its baseline 48 below the chart.
  const double height = bottom + 48 + 3 * 20;

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += printed("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "viewBox=\"0 0 %.0f %.0f\">\n", width, height, width, height);
  out += title(caption) + "\n" + kStyle + kArrowHead;
  // The background comes before everything visible, or it would cover the chart.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += "<text class=\"caption\" x=\"8\" y=\"22\">" + xml_text(caption) + "</text>\n";
  // A head is 180 wide and centred on its lifeline, which leaves 40 between neighbours. The name
  // is shortened to fit, and the title keeps it whole.
  for (const NameId module : chart_page.lanes) {
    const double x = page.x(module);
    out += "<g class=\"head\">" + title(model.name(module)) +
           printed("<rect x=\"%.1f\" y=\"36\" width=\"%d\" height=\"28\" rx=\"4\"/>",
                   x - (kLaneWidth - 40) / 2.0, kLaneWidth - 40) +
           printed("<text x=\"%.1f\" y=\"55\">", x) +
           xml_text(shortened(model.name(module), 24)) + "</text></g>\n";
    // Starts at 64, the lower edge of the head (36 + 28).
    out += printed("<line class=\"lifeline\" x1=\"%.1f\" y1=\"64\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                   x, x, bottom);
  }
  // These are the same times that y() searches, so each label lands on its own row; the 4 lowers
  // the baseline to centre the text on it.
  for (const double us : chart_page.times)
    out += printed("<text class=\"time\" x=\"8\" y=\"%.1f\">", page.y(us) + 4) + page.when(us) +
           "</text>\n";
  // The body follows the lifelines, so that marks lie on top of the dashed lines.
  out += body + footer + "</svg>\n";
  return out;
}

}  // namespace zamto_msg
