/*
 * Turns the events that read_timeline delivers into a SequenceModel. The Builder takes them one at
 * a time as a TimelineSink and files them by category, phase and name prefix. Timer and event
 * marks go straight into the model, while sends and receives wait in the Builder as one-ended
 * arrows beside the flows that tie them together. Once the whole timeline is read, finish() joins
 * those ends, marks the ones whose partner was dropped, sorts the arrows and lists the modules.
 */
#include "sequence_model.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "timeline_names.h"

namespace zamto_msg {
namespace {

namespace names = timeline_names;

// compare() cuts its range to the text's length, so a text shorter than the prefix just compares
// unequal.
bool starts_with(const std::string &text, const char *prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// A whole count, cut to the range of long long: a timeline edited by hand may hold any
// number there.
long long whole_count(double number) {
  // The cut comes before the cast because converting a double outside the range is undefined.
  // Fractions are lost towards zero: 12.7 gives 12, and 1e30 gives LLONG_MAX.
  constexpr double kLimit = 9.2e18;  // within long long's range, either side
  if (number >= kLimit) return LLONG_MAX;
  if (number <= -kLimit) return LLONG_MIN;
  return static_cast<long long>(number);
}

// Where an event happened: a flow end and its slice share it.
struct Place {
  double pid, tid, ts;
  // The comparison is exact: a flow finds its slice only when both events carry the very same
  // timestamp.
  bool operator==(const Place &other) const {
    return pid == other.pid && tid == other.tid && ts == other.ts;
  }
};

struct PlaceHash {
  // The factors keep equal fields from cancelling out in the XOR: without them, a pid equal to its
  // tid would leave only the timestamp to tell places apart.
  size_t operator()(const Place &p) const {
    const std::hash<double> hash;
    return hash(p.pid) ^ (hash(p.tid) * 31) ^ (hash(p.ts) * 1000003);
  }
};

struct Flow {
  Place place;
  uint32_t id;  // numbered in order of first appearance
  bool start;
};

class Builder : public TimelineSink {
 public:
  explicit Builder(SequenceModel *model) : model_(model) {}

  void event(const TimelineEvent &e) override {
    const bool slice = e.phase == names::kSlice, instant = e.phase == names::kInstant;
    // The outer branches exclude one another, so a queue slice with neither prefix is ignored
    // rather than tried as something else.
    if (e.category == names::kQueueCategory && slice) {
      if (starts_with(e.name, names::kSendPrefix)) record_end(e, true);
      else if (starts_with(e.name, names::kReceivePrefix)) record_end(e, false);
    } else if (e.phase == names::kFlowStart || e.phase == names::kFlowEnd) {
      // Whatever its category: viewers bind a flow only to a slice of its own.
      flow(e);
    } else if (e.category == names::kTimerCategory && instant) {
      if (starts_with(e.name, names::kExpiryPrefix)) expiry(e);
      else if (starts_with(e.name, names::kTimerStartPrefix)) timer_mark(e, false);
      else if (starts_with(e.name, names::kTimerCancelPrefix)) timer_mark(e, true);
    } else if (e.category == names::kTimerCategory && slice &&
               starts_with(e.name, names::kTimerSpanPrefix)) {
      timer_span(e);
    } else if (e.category == names::kMonitorCategory && instant && e.name == names::kDroppedName) {
      add_dropped(e.args.count);
    } else if (e.category == names::kEventCategory && instant) {
      model_->event_marks.push_back({intern(e.args.module), intern(e.name), e.ts});
    }
  }

  // The object form says the whole count once; the array form marks each gap.
  void dropped_events(double count) override { add_dropped(count); }

  // Joins each flow's two ends into one arrow, then orders everything and notes the modules.
  void finish() {
    // Sends get a pass of their own, so that a receive written ahead of its send in the file still
    // finds it.
    std::unordered_map<uint32_t, size_t> started;  // flow id -> the send's arrow
    for (const Flow &flow : flows_) {
      if (!flow.start) continue;
      auto at = arrow_at_.find(flow.place);
      if (at != arrow_at_.end()) started[flow.id] = at->second;
    }
    std::vector<bool> merged(arrows_.size(), false);
    for (const Flow &flow : flows_) {
      if (flow.start) continue;
      auto at = arrow_at_.find(flow.place);
      auto send = started.find(flow.id);
      if (at == arrow_at_.end() || send == started.end()) continue;
      RecordArrow &arrow = arrows_[send->second];
      const RecordArrow &receive = arrows_[at->second];
      // Joins only a lone send with a lone receive. A flow start that sits on a receive slice, a
      // send already joined or a receive already used is passed over. The joined arrow keeps the
      // send's names and takes just the time from the receive.
      if (!arrow.sent || arrow.received || receive.sent || merged[at->second]) continue;
      arrow.received = true;
      arrow.received_us = receive.received_us;
      merged[at->second] = true;
      started.erase(send);
    }
    // A receive merged into its send is left out, so a record with both ends counts as one arrow.
    for (size_t i = 0; i < arrows_.size(); ++i)
      if (!merged[i]) model_->arrows.push_back(arrows_[i]);
    // Runs after the joining, because records with both ends are its evidence.
    note_dropped_ends();
    std::stable_sort(model_->arrows.begin(), model_->arrows.end(),
                     [](const RecordArrow &a, const RecordArrow &b) {
                       return first_end(a) < first_end(b);
                     });
    // Sized by the names known now, so nothing may be interned from here on. Modules on arrows are
    // listed first; one seen only in timer or event marks follows them, however early its time.
    std::vector<bool> noted(model_->names.size(), false);
    auto note = [&](NameId module) {
      if (noted[module]) return;
      noted[module] = true;
      model_->modules.push_back(module);
    };
    for (const RecordArrow &arrow : model_->arrows) {
      note(arrow.from);
      note(arrow.to);
    }
    for (const Expiry &expiry : model_->expiries) note(expiry.module);
    for (const TimerMark &mark : model_->timer_marks) note(mark.module);
    for (const EventMark &mark : model_->event_marks) note(mark.module);
    for (const TimerSpan &span : model_->timers) note(span.module);
  }

 private:
  void add_dropped(double count) {
    long long &total = model_->dropped_events;
    // On overflow the builtin leaves a wrapped sum in total, which the next line replaces. Both
    // terms then have the same sign, so the sign of count picks the limit: LLONG_MAX - 1 plus 5
    // becomes LLONG_MAX.
    if (__builtin_add_overflow(total, whole_count(count), &total))
      total = count > 0 ? LLONG_MAX : LLONG_MIN;
  }

  static double first_end(const RecordArrow &a) { return a.sent ? a.sent_us : a.received_us; }

  void note_dropped_ends() {
    struct Delivered {
      double first_receive, last_send;
    };
    std::unordered_map<NameId, Delivered> by_queue;
    for (const RecordArrow &a : model_->arrows) {
      if (!a.sent || !a.received || a.failed) continue;
      auto found = by_queue.emplace(a.to, Delivered{a.received_us, a.sent_us});
      Delivered &d = found.first->second;
      d.first_receive = std::min(d.first_receive, a.received_us);
      d.last_send = std::max(d.last_send, a.sent_us);
    }
    for (RecordArrow &a : model_->arrows) {
      auto d = by_queue.find(a.to);
      if (d == by_queue.end() || a.failed) continue;
      // Say the one joined record to this queue was sent at 40 and received at 50. A lone receive
      // at 80 is marked and one at 30 is not; a lone send at 20 is marked and one at 45 is not.
      // Equal times prove nothing.
      if (!a.sent) a.other_end_dropped = d->second.first_receive < a.received_us;
      else if (!a.received) a.other_end_dropped = d->second.last_send > a.sent_us;
    }
  }

  NameId intern(const std::string &text) {
    // The number offered is the next free index in names; for a known text emplace ignores it and
    // returns the old entry. Growing names only for a new text keeps numbers and indexes in step.
    auto found = ids_.emplace(text, static_cast<NameId>(model_->names.size()));
    if (found.second) model_->names.push_back(text);
    return found.first->second;
  }

  // The message type: the argument, else what the event's name holds after its prefix.
  NameId type_of(const TimelineEvent &e, const char *prefix) {
    // Callers have already matched the prefix, so substr cannot start past the end of the name.
    return intern(!e.args.type.empty() ? e.args.type : e.name.substr(strlen(prefix)));
  }

  void record_end(const TimelineEvent &e, bool is_send) {
    RecordArrow arrow;
    arrow.from = intern(e.args.source);
    // A receive goes to the module its event names; the destination is the fallback when that is
    // empty.
    const std::string &to = is_send || e.args.module.empty() ? e.args.destination : e.args.module;
    arrow.to = intern(to);
    arrow.type = type_of(e, is_send ? names::kSendPrefix : names::kReceivePrefix);
    if (is_send) {
      arrow.sent = true;
      arrow.sent_us = e.ts;
      arrow.failed = e.args.result != 0;
    } else {
      arrow.received = true;
      arrow.received_us = e.ts;
    }
    // Must come before the push_back, while the size is still the new arrow's index. A second
    // slice at the same place takes over the entry, so flows bind to the later one.
    arrow_at_[Place{e.pid, e.tid, e.ts}] = arrows_.size();
    arrows_.push_back(arrow);
  }

  void flow(const TimelineEvent &e) {
    // Flows are only collected here, as the slice may come later in the file. Giving the id text a
    // number keeps each Flow small.
    const auto id = flow_ids_.emplace(e.id, static_cast<uint32_t>(flow_ids_.size())).first;
    flows_.push_back(Flow{Place{e.pid, e.tid, e.ts}, id->second, e.phase == names::kFlowStart});
  }

  void expiry(const TimelineEvent &e) {
    Expiry expiry;
    expiry.at_us = e.ts;
    expiry.module = intern(e.args.module);
    expiry.type = type_of(e, names::kExpiryPrefix);
    expiry.lateness_us = whole_count(e.args.lateness_us);
    model_->expiries.push_back(expiry);
  }

  void timer_mark(const TimelineEvent &e, bool cancel) {
    TimerMark mark;
    mark.at_us = e.ts;
    mark.module = intern(e.args.module);
    mark.type = type_of(e, cancel ? names::kTimerCancelPrefix : names::kTimerStartPrefix);
    mark.cancel = cancel;
    model_->timer_marks.push_back(mark);
  }

  void timer_span(const TimelineEvent &e) {
    TimerSpan span;
    span.start_us = e.ts;
    // A missing or negative duration counts as zero, so the span does not end before it starts.
    span.end_us = e.ts + (e.has_dur && e.dur > 0 ? e.dur : 0);
    span.module = intern(e.args.module);
    span.type = type_of(e, names::kTimerSpanPrefix);
    span.handle = intern(e.args.handle);
    span.pending = e.args.end == names::kTimerPending;
    model_->timers.push_back(span);
  }

  SequenceModel *model_;
  std::unordered_map<std::string, NameId> ids_;
  std::vector<RecordArrow> arrows_;  // one per slice, before the flows join them
  std::unordered_map<Place, size_t, PlaceHash> arrow_at_;
  std::unordered_map<std::string, uint32_t> flow_ids_;
  std::vector<Flow> flows_;
};

}  // namespace

// Expects an empty model, since the Builder does not know names already in it. After a failure the
// model may hold marks read so far but gains no arrows, because finish() has not run.
bool read_sequence(FILE *in, SequenceModel *model, std::string *error) {
  Builder builder(model);
  if (!read_timeline(in, &builder, error)) return false;
  builder.finish();
  return true;
}

}  // namespace zamto_msg
