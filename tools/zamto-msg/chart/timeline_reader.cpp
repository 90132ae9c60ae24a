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

bool read_args(JsonReader &json, int depth, TimelineEvent::Args *args) {
  *args = TimelineEvent::Args();
  if (json.peek() != JsonKind::kObject) return json.skip(depth);
  if (!json.enter(depth)) return false;
  bool first = true;
  std::string key;
  while (json.next_member(&first, &key)) {
    const int inside = depth + 1;
    bool read;
    if (key == names::kSource) read = string_field(json, inside, &args->source);
    else if (key == names::kDestination) read = string_field(json, inside, &args->destination);
    else if (key == names::kType) read = string_field(json, inside, &args->type);
    else if (key == names::kModule) read = string_field(json, inside, &args->module);
    else if (key == names::kHandle) read = text_field(json, inside, &args->handle);
    else if (key == names::kResult) read = number_field(json, inside, &args->result);
    else if (key == names::kLateness) read = number_field(json, inside, &args->lateness_us);
    else read = json.skip(inside);
    if (!read) return false;
  }
  return !json.failed();
}

bool read_event(JsonReader &json, int depth, TimelineEvent *e) {
  if (json.peek() != JsonKind::kObject) {
    if (json.peek() == JsonKind::kNone) return json.skip(depth);
    return json.fail((std::string("an event that is no object") + kNotATimeline).c_str());
  }
  if (!json.enter(depth)) return false;
  e->has_dur = false;
  bool first = true;
  std::string key;
  while (json.next_member(&first, &key)) {
    const int inside = depth + 1;
    bool read;
    if (key == names::kPhase) read = string_field(json, inside, &e->phase);
    else if (key == names::kCategory) read = string_field(json, inside, &e->category);
    else if (key == names::kName) read = string_field(json, inside, &e->name);
    else if (key == names::kFlowId) read = text_field(json, inside, &e->id);
    else if (key == names::kPid) read = number_field(json, inside, &e->pid);
    else if (key == names::kTid) read = number_field(json, inside, &e->tid);
    else if (key == names::kTimestamp) read = number_field(json, inside, &e->ts);
    else if (key == names::kDuration) read = number_field(json, inside, &e->dur, &e->has_dur);
    else if (key == names::kArgs) read = read_args(json, inside, &e->args);
    else read = json.skip(inside);
    if (!read) return false;
  }
  return !json.failed();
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
  if (!json.enter(depth)) return false;
  bool first = true;
  std::string key;
  while (json.next_member(&first, &key)) {
    double count = 0;
    if (key != names::kDroppedEvents || json.peek() != JsonKind::kNumber) {
      if (!json.skip(depth + 1)) return false;
    } else if (json.read_number(&count)) {
      sink->dropped_events(count);
    }
  }
  return !json.failed();
}

bool read_object_form(JsonReader &json, TimelineSink *sink) {
  if (!json.enter(0)) return false;
  bool first = true, has_events = false;
  std::string key;
  while (json.next_member(&first, &key)) {
    bool read;
    if (key == names::kEvents && json.peek() == JsonKind::kArray) {
      has_events = true;
      read = read_events(json, 1, sink);
    } else if (key == names::kOtherData) {
      read = read_other_data(json, 1, sink);
    } else {
      read = json.skip(1);
    }
    if (!read) return false;
  }
  if (json.failed() || !json.at_end()) return false;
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
