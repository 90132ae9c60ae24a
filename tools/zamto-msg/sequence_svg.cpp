/*
 * Draws a sequence model as one standalone SVG document, with a lane per module across and a row
 * per distinct moment down. sequence_svg first builds Rows, which maps a time to its y, and
 * lane_x, which maps a module to its x; arrow_svg and expiry_svg then place their shapes by
 * looking up both. Rows show order, not duration: a long gap takes the same height as a short one,
 * and the time column gives the real distance. Text from the model passes through xml_escaped
 * before it enters the markup.
 */
#include "sequence_svg.h"

#include <algorithm>
#include <map>

#include "printed.h"

namespace zamto_msg {
namespace {

using zamto_tool::printed;

constexpr int kTimeColumn = 110;  // the left column with each row's time
constexpr int kLaneWidth = 220;
// The head boxes end at y 38, and the first row's centre lies at 56 + 11 = 67.
constexpr int kHeaderHeight = 56;
constexpr int kRowHeight = 22;
constexpr int kFooterHeight = 40;
constexpr int kSelfLoopWidth = 36;

// The two-class rules for unmatched and failed outrank the plain record rules, so they replace
// just the stroke properties they name.
const char kStyle[] =
    "<style>\n"
    "text{font-family:sans-serif;font-size:12px;fill:#222}\n"
    ".head rect{fill:#e8eef7;stroke:#345}\n"
    ".head text{font-weight:bold;text-anchor:middle}\n"
    ".lifeline{stroke:#89a;stroke-dasharray:4 4}\n"
    ".time{fill:#667;font-size:11px}\n"
    ".record line,.record path{stroke:#1f5fa8;stroke-width:1.4;fill:none}\n"
    ".record text{text-anchor:middle}\n"
    ".record.unmatched line,.record.unmatched path{stroke-dasharray:5 3}\n"
    ".record.failed line,.record.failed path{stroke:#b3261e;stroke-dasharray:2 3}\n"
    ".expiry circle{fill:#e8a200;stroke:#7a5500}\n"
    ".expiry text{fill:#7a5500}\n"
    "</style>\n";

std::string xml_escaped(const std::string &text) {
  std::string out;
  // One pass over the input, so the & of an inserted entity is not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters have no place in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

// Each distinct moment gets a row, in time order.
class Rows {
 public:
  // Takes in every time that y is later asked for, so the search there finds an exact match.
  explicit Rows(const SequenceModel &model) {
    for (const RecordArrow &a : model.arrows) {
      if (a.sent) times_.push_back(a.sent_us);
      if (a.received) times_.push_back(a.received_us);
    }
    for (const Expiry &e : model.expiries) times_.push_back(e.at_us);
    std::sort(times_.begin(), times_.end());
    // unique drops only equal neighbours, so the sort must come first.
    times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
  }
  size_t count() const { return times_.size(); }
  double time(size_t row) const { return times_[row]; }
  double y(double us) const {
    // With times 100, 350 and 900, the time 350 is in row 1 and its centre at 56 + 22 * 1.5 = 89.
    const size_t row = std::lower_bound(times_.begin(), times_.end(), us) - times_.begin();
    return kHeaderHeight + kRowHeight * (static_cast<double>(row) + 0.5);
  }

 private:
  std::vector<double> times_;
};

std::string arrow_svg(const RecordArrow &a, const Rows &rows,
                      const std::map<std::string, double> &lane_x) {
  // at throws for a name without a lane, so model.modules must hold both ends of the arrow, as
  // read_sequence ensures.
  const double x1 = lane_x.at(a.from), x2 = lane_x.at(a.to);
  const double y1 = rows.y(a.sent ? a.sent_us : a.received_us);
  // With only one end known, the arrow stays level in that end's row.
  const double y2 = a.sent && a.received ? rows.y(a.received_us) : y1;
  std::string kind = "record";
  std::string note;
  // Tested first, because a failed send without a receive would otherwise be labelled as
  // unmatched.
  if (a.failed) {
    kind += " failed";
    note = " (send failed)";
  } else if (!a.received) {
    kind += " unmatched";
    note = " (no receive seen)";
  } else if (!a.sent) {
    kind += " unmatched";
    note = " (sent before the timeline)";
  }
  std::string out = "<g class=\"" + kind + "\">";
  out += "<title>" + xml_escaped(a.from + " to " + a.to + ": " + a.type + note) + "</title>";
  double label_x = (x1 + x2) / 2, label_y = (y1 + y2) / 2 - 4;
  if (x1 == x2) {
    // A module sending to itself gets a loop at least half a row high: with both ends at 67 it
    // runs down to 78 instead of collapsing into a flat line.
    const double bottom = std::max(y2, y1 + kRowHeight / 2.0);
    out += printed("<path d=\"M%.1f %.1f h%d V%.1f", x1, y1, kSelfLoopWidth, bottom) +
           printed(" h%d\" marker-end=\"url(#head)\"/>", -kSelfLoopWidth);
    label_x = x1 + kSelfLoopWidth + 6;
    out += printed("<text x=\"%.1f\" y=\"%.1f\" style=\"text-anchor:start\">", label_x,
                  (y1 + bottom) / 2 + 4);
  } else {
    // Short of the lifeline, so that the head's point touches it.
    const double end = x2 + (x2 > x1 ? -2 : 2);
    out += printed("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"", x1, y1, end, y2) +
           " marker-end=\"url(#head)\"/>";
    out += printed("<text x=\"%.1f\" y=\"%.1f\">", label_x, label_y);
  }
  out += xml_escaped(a.type + note) + "</text></g>\n";
  return out;
}

std::string expiry_svg(const Expiry &e, const Rows &rows,
                       const std::map<std::string, double> &lane_x) {
  const double x = lane_x.at(e.module), y = rows.y(e.at_us);
  const std::string label = "expiry " + e.type + " (" + std::to_string(e.lateness_us) +
                            " us late)";
  return "<g class=\"expiry\"><title>" + xml_escaped(e.module + ": " + label) + "</title>" +
         printed("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\"/>", x, y) +
         printed("<text x=\"%.1f\" y=\"%.1f\" style=\"text-anchor:start\">", x + 9, y + 4) +
         xml_escaped(label) + "</text></g>\n";
}

}  // namespace

std::string sequence_svg(const SequenceModel &model) {
  const Rows rows(model);
  std::map<std::string, double> lane_x;
  // Lane centres: 110 + 110 = 220 for the first module, 440 for the second.
  for (size_t i = 0; i < model.modules.size(); ++i)
    lane_x[model.modules[i]] = kTimeColumn + kLaneWidth * (static_cast<double>(i) + 0.5);
  // A model without modules still gets the width of one lane, 330 in all.
  const double width = kTimeColumn + kLaneWidth * static_cast<double>(std::max<size_t>(
                                                      model.modules.size(), 1));
  const double bottom = kHeaderHeight + kRowHeight * static_cast<double>(rows.count());
  const double height = bottom + kFooterHeight;

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += printed("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "viewBox=\"0 0 %.0f %.0f\">\n", width, height, width, height);
  out += "<title>zamto-msg chart: " + std::to_string(model.arrows.size()) + " records, " +
         std::to_string(model.expiries.size()) + " timer expiries</title>\n";
  out += kStyle;
  // refX 10 puts the point of the head, not its base, on the end of the line, and orient turns it
  // along the line.
  out += "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
         "markerWidth=\"8\" markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0 L10 5 L0 10 z\" "
         "fill=\"#1f5fa8\"/></marker></defs>\n";
  // SVG paints in document order, so the background comes first, and arrows and expiries come
  // after the lifelines they cross.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  for (const std::string &module : model.modules) {
    const double x = lane_x[module];
    // The box is 180 wide in a lane of 220, which leaves 40 between neighbours.
    out += "<g class=\"head\">" +
           printed("<rect x=\"%.1f\" y=\"10\" width=\"%d\" height=\"28\" rx=\"4\"/>",
                  x - (kLaneWidth - 40) / 2.0, kLaneWidth - 40) +
           printed("<text x=\"%.1f\" y=\"29\">", x) + xml_escaped(module) + "</text></g>\n";
    out += printed("<line class=\"lifeline\" x1=\"%.1f\" y1=\"38\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x,
                  x, bottom);
  }
  // Without arrows and expiries there is no row 0 to read.
  const double start = rows.count() > 0 ? rows.time(0) : 0;
  // Times are in microseconds and shown from the first row: 350 after a start of 100 prints +0.250
  // ms.
  for (size_t row = 0; row < rows.count(); ++row)
    out += printed("<text class=\"time\" x=\"8\" y=\"%.1f\">+%.3f ms</text>\n",
                  rows.y(rows.time(row)) + 4, (rows.time(row) - start) / 1000.0);
  for (const RecordArrow &arrow : model.arrows) out += arrow_svg(arrow, rows, lane_x);
  for (const Expiry &expiry : model.expiries) out += expiry_svg(expiry, rows, lane_x);
  // Its baseline lies 24 below the last row, inside the 40 that kFooterHeight adds.
  out += printed("<text class=\"time\" x=\"8\" y=\"%.1f\">", bottom + 24) +
         std::to_string(model.arrows.size()) + " records, " +
         std::to_string(model.expiries.size()) + " timer expiries, " +
         std::to_string(model.dropped_events) + " events dropped by the modules</text>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace zamto_msg
