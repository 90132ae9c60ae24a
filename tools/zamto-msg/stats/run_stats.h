// run_stats.h - the figures of a run, from what a timeline or a capture holds of it: per
// message type the records and their send-to-receive latency, per queue the deepest backlog,
// per module the timers' lateness and the timers that never ended, and the drops.
#ifndef ZAMTO_MSG_RUN_STATS_H
#define ZAMTO_MSG_RUN_STATS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "sequence_model.h"

namespace zamto_msg {

// A distribution by nearest rank; all zero when count is 0.
struct Spread {
  size_t count = 0;
  double median = 0, p90 = 0, p99 = 0, max = 0;
};
Spread spread_of(std::vector<double> values);

struct TypeFigures {
  std::string type;
  size_t records = 0;    // sends and receives joined, or either end alone
  size_t one_ended = 0;  // records of which the run shows one end only
  size_t failed = 0;     // sends that never reached the queue
  Spread latency_us;     // send to receive, records with both ends
};

struct QueueFigures {
  std::string module;  // the queue's module
  size_t deepest = 0;  // records sent to it and not yet received, at the most
};

struct TimerFigures {
  std::string module;  // whose queue the timers expire into
  Spread lateness_us;
  size_t never_ended = 0;  // neither cancelled nor expired by the run's end
};

struct RunStats {
  std::vector<TypeFigures> types;  // by name
  std::vector<QueueFigures> queues;
  std::vector<TimerFigures> timers;
  long long dropped_events = 0;
};

RunStats run_stats(const SequenceModel &model);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_RUN_STATS_H
