#include "run_stats.h"

#include <math.h>

#include <algorithm>
#include <map>
#include <utility>

namespace zamto_msg {
namespace {

// The value at rank ceil(p * n) of the sorted values, p in (0, 1].
double at_rank(const std::vector<double> &sorted, double p) {
  const size_t rank = static_cast<size_t>(ceil(p * static_cast<double>(sorted.size())));
  return sorted[rank == 0 ? 0 : rank - 1];
}

// The deepest backlog of one queue: +1 at each send, -1 at each receive, in time order; at
// equal times the receive first, which a send of the same moment cannot have waited for.
size_t deepest(std::vector<std::pair<double, int>> changes) {
  std::sort(changes.begin(), changes.end());
  long depth = 0, most = 0;
  for (const auto &change : changes) {
    depth += change.second;
    most = std::max(most, depth);
  }
  return static_cast<size_t>(most);
}

}  // namespace

Spread spread_of(std::vector<double> values) {
  Spread spread;
  spread.count = values.size();
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.median = at_rank(values, 0.5);
  spread.p90 = at_rank(values, 0.9);
  spread.p99 = at_rank(values, 0.99);
  spread.max = values.back();
  return spread;
}

RunStats run_stats(const SequenceModel &model) {
  RunStats stats;
  stats.dropped_events = model.dropped_events;

  std::map<std::string, TypeFigures> types;
  std::map<std::string, std::vector<double>> latencies;
  std::map<std::string, std::vector<std::pair<double, int>>> backlog;
  for (const RecordArrow &arrow : model.arrows) {
    const std::string &type = model.name(arrow.type);
    TypeFigures &figures = types[type];
    figures.type = type;
    ++figures.records;
    if (arrow.failed) {
      ++figures.failed;
      continue;
    }
    if (arrow.sent != arrow.received) ++figures.one_ended;
    if (arrow.sent && arrow.received)
      latencies[type].push_back(arrow.received_us - arrow.sent_us);
    auto &changes = backlog[model.name(arrow.to)];
    // A receive whose send the run does not show left a backlog from before it.
    if (arrow.sent) changes.emplace_back(arrow.sent_us, 1);
    if (arrow.sent && arrow.received) changes.emplace_back(arrow.received_us, -1);
  }
  for (auto &entry : types) {
    entry.second.latency_us = spread_of(std::move(latencies[entry.first]));
    stats.types.push_back(entry.second);
  }
  for (auto &entry : backlog) stats.queues.push_back({entry.first, deepest(entry.second)});

  std::map<std::string, std::vector<double>> lateness;
  std::map<std::string, size_t> never_ended;
  for (const Expiry &expiry : model.expiries)
    lateness[model.name(expiry.module)].push_back(static_cast<double>(expiry.lateness_us));
  for (const TimerSpan &span : model.timers) {
    size_t &count = never_ended[model.name(span.module)];
    if (span.pending) ++count;
  }
  for (const auto &entry : never_ended) lateness[entry.first];
  for (auto &entry : lateness) {
    TimerFigures figures;
    figures.module = entry.first;
    figures.never_ended = never_ended[entry.first];
    figures.lateness_us = spread_of(std::move(entry.second));
    stats.timers.push_back(figures);
  }
  return stats;
}

}  // namespace zamto_msg
