/*
 * Renders a RunStats as a text table or as one JSON object, keeping the order of the lists it is
 * given. Both forms return a finished string that ends in a newline, so the caller prints it as it
 * is. The table shortens long names and rounds to one decimal, while the JSON keeps names whole
 * and gives three decimals.
 */
#include "stats_report.h"

#include "printed.h"
#include "vocabulary.h"

namespace zamto_msg {
namespace {

using zamto_tool::printed;

// The row formats below repeat this width as %-40s, so the two have to change together.
constexpr size_t kNameWidth = 40;  // with seven figures of 8 columns, 96 in all

// A name as the column shows it: escaped as in JSON (a timeline may hold any text), and cut
// from its start, since the end of a type's name tells types apart.
std::string column(const std::string &raw) {
  // Escaping comes before measuring, because it can lengthen the name and the column holds the
  // escaped form.
  const std::string name = json_escaped(raw);
  if (name.size() <= kNameWidth) return name;
  // A name of 50 characters becomes the dots and its last 37, exactly 40.
  return "..." + name.substr(name.size() - (kNameWidth - 3));
}

std::string figure(double value) { return printed(" %8.1f", value); }

std::string quoted(const std::string &text) { return "\"" + json_escaped(text) + "\""; }

// With no values the figures are all zero, so count is what tells an empty spread from one of real
// zeros.
std::string spread_json(const Spread &s) {
  return printed("{\"count\":%zu,\"median\":%.3f,\"p90\":%.3f,\"p99\":%.3f,\"max\":%.3f}",
                 s.count, s.median, s.p90, s.p99, s.max);
}

// "[item,item]" of each element's JSON.
template <typename Items, typename Json>
std::string json_list(const Items &items, Json json) {
  std::string out = "[";
  // A size above 1 means an item already follows the bracket, so the comma goes before each item
  // but the first; no items give "[]".
  for (const auto &item : items) out += (out.size() > 1 ? "," : "") + json(item);
  return out + "]";
}

}  // namespace

std::string stats_table(const RunStats &stats) {
  std::string out = "Records by message type (latency from send to receive, us)\n";
  // A row takes 40 columns for the name, 3 times 8 for the counts and 4 times 9 for the latencies,
  // 100 in all.
  out += printed("%-40s %7s %7s %7s %8s %8s %8s %8s\n", "TYPE", "RECORDS", "ONE-END", "FAILED",
                 "MEDIAN", "P90", "P99", "MAX");
  for (const TypeFigures &t : stats.types)
    out += printed("%-40s %7zu %7zu %7zu", column(t.type).c_str(), t.records, t.one_ended,
                   t.failed) +
           figure(t.latency_us.median) + figure(t.latency_us.p90) + figure(t.latency_us.p99) +
           figure(t.latency_us.max) + "\n";

  out += "\nQueues (deepest backlog: records sent and not yet received)\n";
  out += printed("%-40s %7s\n", "MODULE", "DEEPEST");
  for (const QueueFigures &q : stats.queues)
    out += printed("%-40s %7zu\n", column(q.module).c_str(), q.deepest);

  out += "\nTimers by module (lateness of expiries, us)\n";
  // EXPIRED is the number of lateness values, one per expiry; P90 is left out here and appears
  // only in the JSON.
  out += printed("%-40s %7s %8s %8s %8s %11s\n", "MODULE", "EXPIRED", "MEDIAN", "P99", "MAX",
                 "NEVER-ENDED");
  for (const TimerFigures &t : stats.timers)
    out += printed("%-40s %7zu", column(t.module).c_str(), t.lateness_us.count) +
           figure(t.lateness_us.median) + figure(t.lateness_us.p99) +
           figure(t.lateness_us.max) + printed(" %11zu\n", t.never_ended);

  out += printed("\nDropped events: %lld\n", stats.dropped_events);
  return out;
}

std::string stats_json(const RunStats &stats) {
  const std::string types = json_list(stats.types, [](const TypeFigures &t) {
    return "{\"type\":" + quoted(t.type) + printed(",\"records\":%zu,\"one_ended\":%zu,"
                                                   "\"failed\":%zu,\"latency_us\":",
                                                   t.records, t.one_ended, t.failed) +
           spread_json(t.latency_us) + "}";
  });
  const std::string queues = json_list(stats.queues, [](const QueueFigures &q) {
    return "{\"module\":" + quoted(q.module) + printed(",\"deepest\":%zu}", q.deepest);
  });
  const std::string timers = json_list(stats.timers, [](const TimerFigures &t) {
    // The nested spread closes its own brace, and the last printed piece closes the timer's.
    return "{\"module\":" + quoted(t.module) + ",\"lateness_us\":" + spread_json(t.lateness_us) +
           printed(",\"never_ended\":%zu}", t.never_ended);
  });
  return "{\"types\":" + types + ",\"queues\":" + queues + ",\"timers\":" + timers +
         printed(",\"dropped_events\":%lld}\n", stats.dropped_events);
}

}  // namespace zamto_msg
