#include "timeline_reader.h"

#include <string.h>

#include "json_reader.h"
#include "timeline_names.h"

namespace zamto_msg {
namespace {

namespace names = timeline_names;

constexpr char kNotATimeline[] = ": not a timeline of zamto-msg monitor";

// The value here as a string (an id may be a number), or skipped and left empty.
bool text_field(JsonReader &json, int depth, std::string *out) {
  out->clear();
  switch (json.peek()) {
    case JsonKind::kString: return json.read_string(out);
    case JsonKind::kNumber: {
      double ignored;
      if (!json.read_number(&ignored)) return false;
      *out = json.number_text();
      return true;
    }
    default: return json.skip(depth);
  }
}

bool string_field(JsonReader &json, int depth, std::string *out) {
  out->clear();
  return json.peek() == JsonKind::kString ? json.read_string(out) : json.skip(depth);
}

bool number_field(JsonReader &json, int depth, double *out, bool *present = nullptr) {
  *out = 0;
  if (json.peek() != JsonKind::kNumber) return json.skip(depth);
  if (present != nullptr) *present = true;
  return json.read_number(out);
}

// Walks the object that starts here, handing each member's name to `member`, which reads
// its value (at the depth it is given) and returns false to stop.
template <typename Member>
bool read_members(JsonReader &json, int depth, Member member) {
  if (!json.enter(depth)) return false;
  bool first = true;
  std::string key;
  while (json.next_member(&first, &key))
    if (!member(key, depth + 1)) return false;
  return !json.failed();
}

bool read_args(JsonReader &json, int depth, TimelineEvent::Args *args) {
  *args = TimelineEvent::Args();
  if (json.peek() != JsonKind::kObject) return json.skip(depth);
  return read_members(json, depth, [&](const std::string &key, int inside) {
    if (key == names::kSource) return string_field(json, inside, &args->source);
    if (key == names::kDestination) return string_field(json, inside, &args->destination);
    if (key == names::kType) return string_field(json, inside, &args->type);
    if (key == names::kModule) return string_field(json, inside, &args->module);
    if (key == names::kHandle) return text_field(json, inside, &args->handle);
    if (key == names::kTimerEnd) return string_field(json, inside, &args->end);
    if (key == names::kResult) return number_field(json, inside, &args->result);
    if (key == names::kLateness) return number_field(json, inside, &args->lateness_us);
    if (key == names::kCount) return number_field(json, inside, &args->count);
    return json.skip(inside);
  });
}

bool read_event(JsonReader &json, int depth, TimelineEvent *e) {
  if (json.peek() != JsonKind::kObject) {
    if (json.peek() == JsonKind::kNone) return json.skip(depth);
    return json.fail((std::string("an event that is no object") + kNotATimeline).c_str());
  }
  return read_members(json, depth, [&](const std::string &key, int inside) {
    if (key == names::kPhase) return string_field(json, inside, &e->phase);
    if (key == names::kCategory) return string_field(json, inside, &e->category);
    if (key == names::kName) return string_field(json, inside, &e->name);
    if (key == names::kFlowId) return text_field(json, inside, &e->id);
    if (key == names::kPid) return number_field(json, inside, &e->pid);
    if (key == names::kTid) return number_field(json, inside, &e->tid);
    if (key == names::kTimestamp) return number_field(json, inside, &e->ts);
    if (key == names::kDuration) return number_field(json, inside, &e->dur, &e->has_dur);
    if (key == names::kArgs) return read_args(json, inside, &e->args);
    return json.skip(inside);
  });
}

// The list of events that starts here; each is handed on once read whole.
bool read_events(JsonReader &json, int depth, TimelineSink *sink) {
  if (!json.enter(depth)) return false;
  TimelineEvent event;
  bool first = true;
  while (json.next_item(&first)) {
    event = TimelineEvent();
    if (!read_event(json, depth + 1, &event)) return false;
    sink->event(event);
  }
  return !json.failed();
}

bool read_other_data(JsonReader &json, int depth, TimelineSink *sink) {
  if (json.peek() != JsonKind::kObject) return json.skip(depth);
  return read_members(json, depth, [&](const std::string &key, int inside) {
    double count = 0;
    if (key != names::kDroppedEvents || json.peek() != JsonKind::kNumber) return json.skip(inside);
    if (!json.read_number(&count)) return false;
    sink->dropped_events(count);
    return true;
  });
}

bool read_object_form(JsonReader &json, TimelineSink *sink) {
  bool has_events = false;
  const bool read = read_members(json, 0, [&](const std::string &key, int inside) {
    if (key == names::kOtherData) return read_other_data(json, inside, sink);
    if (key != names::kEvents || json.peek() != JsonKind::kArray) return json.skip(inside);
    has_events = true;
    return read_events(json, inside, sink);
  });
  if (!read || !json.at_end()) return false;
  return has_events ||
         json.fail((std::string("no traceEvents list") + kNotATimeline).c_str());
}

}  // namespace

bool read_timeline(FILE *in, TimelineSink *sink, std::string *error) {
  JsonReader json(in);
  bool read;
  switch (json.peek()) {
    case JsonKind::kObject: read = read_object_form(json, sink); break;
    case JsonKind::kArray:
      // A file cut while written ends inside the list: what was whole is the timeline.
      read = (read_events(json, 0, sink) && json.at_end()) || json.cut_short();
      break;
    default: {
      const unsigned long long start = json.offset();
      if (json.skip(0) && json.at_end()) {
        *error = "byte " + std::to_string(start + 1) +
                 ": neither an object with traceEvents nor a list of events" + kNotATimeline;
        return false;
      }
      read = false;
    }
  }
  if (json.read_errno() != 0) {
    *error = strerror(json.read_errno());
    return false;
  }
  if (!read) *error = json.error();
  return read;
}

}  // namespace zamto_msg
