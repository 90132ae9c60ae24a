/*
 * Turns one held trace event, or one gap of dropped events, into a text line or a JSON object. For
 * an event, both renderers walk the list that fields_of builds in a fixed order, so a field added
 * there reaches both outputs under the same name. A gap uses that list only in JSON; its line is
 * worded separately in event_line. Nothing here keeps state between calls.
 */
#include "trace_event_format.h"

#include <inttypes.h>
#include <stdio.h>

#include <vector>

#include "send_error.h"
#include "vocabulary.h"
#include "zamto_trace_kinds.h"

namespace zamto_msg {
namespace {

// A value with text false goes into the JSON unquoted and unescaped, so it must already be a valid
// JSON number.
struct Field {
  const char *name;
  std::string value;
  bool text;  // quoted in JSON
};

std::string number(long long value) { return std::to_string(value); }

std::string hex(unsigned long long value) {
  // The longest result is "0x", sixteen digits and the closing zero byte, 19 bytes in all, so
  // nothing is cut.
  char text[24];
  snprintf(text, sizeof(text), "0x%llx", value);
  return text;
}

void add_header(const zamto_platform_trace_event &e, std::vector<Field> *fields) {
  fields->push_back({"src", module_name(e.src), true});
  fields->push_back({"dst", module_name(e.dst), true});
  fields->push_back({"type", type_label(e.msg_type), true});
  fields->push_back({"id", number(e.msg_id), false});
  fields->push_back({"size", number(e.msg_size), false});
  fields->push_back({"payload_size", number(e.payload_size), false});
}

std::string hex_bytes(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Read as unsigned char, since a negative char would index before the table; 0xAF gives 10 and
  // 15, hence "af".
  for (const unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

void add_payload(const HeldEvent &held, size_t payload, std::vector<Field> *fields) {
  const zamto_trace_delivery &d = held.delivery;
  if (payload == 0) return;
  if (d.record_lost) {
    fields->push_back({"payload", "lost", true});
    return;
  }
  // substr throws when its start lies past the end, so the size is compared first; the count it
  // clamps itself. Of a 40-byte record, a payload of 4 shows bytes 32 to 35 and a payload of 100
  // the last 8. A record no longer than its header gives an empty payload field.
  const std::string after_header =
      held.record.size() > kRecordHeaderSize ? held.record.substr(kRecordHeaderSize, payload) : "";
  fields->push_back({"payload", hex_bytes(after_header), true});
}

// Everything after the time and the kind.
std::vector<Field> fields_of(const HeldEvent &held, size_t payload) {
  const zamto_trace_delivery &d = held.delivery;
  const zamto_platform_trace_event &e = d.event;
  std::vector<Field> fields = {{"pid", number(d.pid), false}};
  // A gap has a count in place of an event, so this returns before any member of e is read.
  if (d.dropped != 0) {
    fields.push_back({"process", d.process, true});
    fields.push_back({"count", number(static_cast<long long>(d.dropped)), false});
    return fields;
  }
  fields.push_back({"tid", number(e.tid), false});
  fields.push_back({"process", d.process, true});
  fields.push_back({"module", e.module == 0 ? std::string("-") : module_name(e.module), true});
  if (zamto_trace_kind_about_queue(e.kind))
    fields.push_back({"queue", module_name(e.queue), true});
  switch (e.kind) {
    case ZAMTO_TRACE_QUEUE_CREATE:
      fields.push_back({"result", number(e.result), false});
      break;
    case ZAMTO_TRACE_SEND:
      // With msg_size zero there is no record to describe, so the header fields and the payload
      // are both left out.
      if (e.msg_size != 0) add_header(e, &fields);
      fields.push_back({"result", number(e.result), false});
      if (e.result != 0 && e.value != 0) fields.push_back({"error", send_error(e.value), true});
      // Whole division drops the remainder: 1999 ns shows as 1.
      fields.push_back({"dur_us", number(static_cast<long long>(e.dur_ns / 1000)), false});
      if (e.msg_size != 0) add_payload(held, payload, &fields);
      break;
    case ZAMTO_TRACE_RECEIVE:
      add_header(e, &fields);
      fields.push_back({"dur_us", number(static_cast<long long>(e.dur_ns / 1000)), false});
      add_payload(held, payload, &fields);
      break;
    case ZAMTO_TRACE_REFUSAL:
      fields.push_back({"reason", refusal_name(e.reason), true});
      fields.push_back({"err", number(e.value), false});
      if (e.msg_size != 0) add_header(e, &fields);
      break;
    // The timer kinds share the header and the label; value becomes microseconds for a start or an
    // expiry, and a cancel shows neither figure.
    case ZAMTO_TRACE_TIMER_START:
    case ZAMTO_TRACE_TIMER_CANCEL:
    case ZAMTO_TRACE_TIMER_EXPIRY:
      add_header(e, &fields);
      fields.push_back({"timer", timer_label(d.pid, e.handle), true});
      if (e.kind == ZAMTO_TRACE_TIMER_START)
        fields.push_back({"in_us", number(e.value / 1000), false});
      if (e.kind == ZAMTO_TRACE_TIMER_EXPIRY)
        fields.push_back({"lateness_us", number(e.value / 1000), false});
      break;
    case ZAMTO_TRACE_ALARM_REQUEST:
      fields.push_back({"interval_ms", number(e.value), false});
      fields.push_back({"result", number(e.result), false});
      break;
    case ZAMTO_TRACE_THREAD_START:
    case ZAMTO_TRACE_THREAD_EXIT:
      fields.push_back({"name", e.name, true});
      fields.push_back({"index", number(static_cast<long long>(e.handle)), false});
      break;
    // A kind without a case of its own still shows the common fields added above.
    default:
      break;
  }
  return fields;
}

// A gap is no event of the modules: named apart from every kind.
const char *kind_shown(const zamto_trace_delivery &d) {
  // The drop count is tested first, so a gap is never named after whatever kind its event holds.
  return d.dropped != 0 ? "dropped" : zamto_trace_kind_name(d.event.kind) != nullptr
                            ? zamto_trace_kind_name(d.event.kind)
                            : "?";
}

}  // namespace

const char *event_kind_name(uint16_t kind) {
  // The lookup may give null, which must not reach a std::string.
  const char *name = zamto_trace_kind_name(kind);
  return name != nullptr ? name : "?";
}

const char *refusal_name(uint16_t reason) {
  const char *name = zamto_trace_refusal_name(reason);
  return name != nullptr ? name : "?";
}

std::string timer_label(int32_t pid, uint64_t handle) {
  return std::to_string(pid) + ":" + hex(handle);
}

std::string event_line(const HeldEvent &held, size_t payload) {
  const zamto_trace_delivery &d = held.delivery;
  char time[40];
  // A time of 1234567890 ns prints as 1.234567; the zero padding keeps 5 microseconds as .000005
  // instead of .5.
  snprintf(time, sizeof(time), "%" PRIu64 ".%06" PRIu64, d.event.ts_ns / 1000000000u,
           d.event.ts_ns / 1000u % 1000000u);
  // This wording bypasses fields_of, so a field added there for gaps would show in the JSON alone.
  if (d.dropped != 0)
    return std::string(time) + " dropped " + number(static_cast<long long>(d.dropped)) +
           " events of pid " + number(d.pid) + " process=" + json_escaped(d.process);
  std::string line = std::string(time) + " " + kind_shown(d);
  for (const Field &f : fields_of(held, payload)) {
    line += " ";
    line += f.name;
    line += "=";
    line += f.text ? json_escaped(f.value) : f.value;
  }
  return line;
}

std::string event_json(const HeldEvent &held, size_t payload) {
  const zamto_trace_delivery &d = held.delivery;
  // The time is one whole number of microseconds here, not seconds with a fraction: 1234567890 ns
  // gives 1234567.
  std::string json = "{\"time_us\":" + number(static_cast<long long>(d.event.ts_ns / 1000)) +
                     ",\"event\":\"" + kind_shown(d) + "\"";
  for (const Field &f : fields_of(held, payload)) {
    json += ",\"";
    json += f.name;
    json += "\":";
    json += f.text ? "\"" + json_escaped(f.value) + "\"" : f.value;
  }
  return json + "}";
}

}  // namespace zamto_msg
