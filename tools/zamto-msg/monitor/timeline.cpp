#include "timeline.h"

#include <inttypes.h>
#include <stdio.h>

#include "trace_event_format.h"
#include "vocabulary.h"

namespace zamto_msg {
namespace {

std::string quoted(const std::string &text) { return "\"" + json_escaped(text) + "\""; }

// Microseconds with the nanoseconds kept.
std::string micros(uint64_t ns) {
  char text[32];
  snprintf(text, sizeof(text), "%" PRIu64 ".%03" PRIu64, ns / 1000u, ns % 1000u);
  return text;
}

// A record as its receiver sees it; the sender's pid is what the receive cannot see.
std::string record_key(const zamto_platform_trace_event &e) {
  char text[80];
  snprintf(text, sizeof(text), "%" PRIu32 "/%" PRIu32 "/%" PRIu32 "/%" PRId32 "/%" PRIu32,
           e.src, e.dst, e.msg_id, e.msg_type, e.msg_size);
  return text;
}

// Both ends of a record's arrow: the sending pid and the record's id.
std::string flow_id(int32_t pid, uint32_t msg_id) {
  return std::to_string((static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) | msg_id);
}

std::string where(const zamto_platform_trace_event &e, uint64_t ns) {
  return "\"pid\":" + std::to_string(e.pid) + ",\"tid\":" + std::to_string(e.tid) +
         ",\"ts\":" + micros(ns);
}

std::string record_args(const zamto_platform_trace_event &e) {
  return "\"src\":" + quoted(module_name(e.src)) + ",\"dst\":" + quoted(module_name(e.dst)) +
         ",\"type\":" + quoted(type_label(e.msg_type)) +
         ",\"msg_id\":" + std::to_string(e.msg_id) + ",\"size\":" + std::to_string(e.msg_size);
}

std::string instant(const char *category, const std::string &name,
                    const zamto_platform_trace_event &e, const std::string &args) {
  return "{\"ph\":\"i\",\"s\":\"t\",\"cat\":\"" + std::string(category) + "\",\"name\":" +
         quoted(name) + "," + where(e, e.ts_ns) + ",\"args\":{" + args + "}}";
}

// A thread's name from the system while it still runs; empty when it is gone.
std::string system_thread_name(int32_t pid, int32_t tid) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/task/%d/comm", static_cast<int>(pid),
           static_cast<int>(tid));
  FILE *file = fopen(path, "r");
  if (file == nullptr) return "";
  char name[64] = "";
  if (fgets(name, sizeof(name), file) == nullptr) name[0] = '\0';
  fclose(file);
  std::string text = name;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void Timeline::note_tracks(const zamto_trace_delivery &d) {
  const zamto_platform_trace_event &e = d.event;
  processes_.emplace(e.pid, d.process);
  // The registry's name first, else the system's while the thread runs.
  std::string &name = threads_[{e.pid, e.tid}];
  if (e.kind == ZAMTO_TRACE_THREAD_START && e.name[0] != '\0') name = e.name;
  if (!name.empty()) return;
  name = system_thread_name(e.pid, e.tid);
  if (name.empty()) name = e.pid == e.tid ? d.process : "thread " + std::to_string(e.tid);
}

std::string Timeline::entry(const zamto_platform_trace_event &e, Senders *in_flight) {
  const std::string type = type_label(e.msg_type);
  switch (e.kind) {
    case ZAMTO_TRACE_SEND: {
      std::string slice = "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":" + quoted("send " + type) +
                          "," + where(e, e.ts_ns) + ",\"dur\":" + micros(e.dur_ns) +
                          ",\"args\":{" + record_args(e) + ",\"result\":" +
                          std::to_string(e.result) + "}}";
      if (e.result != 0 || e.msg_size == 0) return slice;
      return slice + ",\n{\"ph\":\"s\",\"cat\":\"flow\",\"name\":\"record\",\"id\":" +
             flow_id(e.pid, e.msg_id) + "," + where(e, e.ts_ns) + "}";
    }
    case ZAMTO_TRACE_RECEIVE: {
      std::string slice = "{\"ph\":\"X\",\"cat\":\"queue\",\"name\":" +
                          quoted("receive " + type) + "," + where(e, e.ts_ns) +
                          ",\"dur\":" + micros(e.dur_ns) + ",\"args\":{" + record_args(e) +
                          ",\"result\":0,\"module\":" + quoted(module_name(e.queue)) + "}}";
      auto sent = in_flight->find(record_key(e));
      // A send from before the monitor started, or one whose event was dropped: no arrow.
      if (sent == in_flight->end()) return slice;
      const int32_t sender = sent->second.front();
      sent->second.erase(sent->second.begin());
      if (sent->second.empty()) in_flight->erase(sent);
      return slice + ",\n{\"ph\":\"f\",\"bp\":\"e\",\"cat\":\"flow\",\"name\":\"record\",\"id\":" +
             flow_id(sender, e.msg_id) + "," + where(e, e.ts_ns) + "}";
    }
    case ZAMTO_TRACE_TIMER_EXPIRY:
      return instant("timer", "expiry " + type, e,
                     "\"module\":" + quoted(module_name(e.queue)) + ",\"type\":" +
                         quoted(type) + ",\"lateness_us\":" + std::to_string(e.value / 1000));
    case ZAMTO_TRACE_TIMER_START:
    case ZAMTO_TRACE_TIMER_CANCEL:
      return instant("timer",
                     (e.kind == ZAMTO_TRACE_TIMER_START ? "timer start " : "timer cancel ") + type, e,
                     "\"module\":" + quoted(module_name(e.queue)) + ",\"type\":" +
                         quoted(type) + ",\"in_us\":" + std::to_string(e.value / 1000));
    case ZAMTO_TRACE_QUEUE_CREATE:
      return instant("queue", "create " + module_name(e.queue), e,
                     "\"module\":" + quoted(module_name(e.queue)) +
                         ",\"result\":" + std::to_string(e.result));
    case ZAMTO_TRACE_REFUSAL:
      return instant("queue", std::string("refused ") + refusal_name(e.reason), e,
                     "\"module\":" + quoted(module_name(e.queue)) +
                         ",\"reason\":" + quoted(refusal_name(e.reason)) +
                         ",\"err\":" + std::to_string(e.value));
    case ZAMTO_TRACE_ALARM_REQUEST:
      return instant("alarm", "alarm request", e,
                     "\"interval_ms\":" + std::to_string(e.value) +
                         ",\"result\":" + std::to_string(e.result));
    case ZAMTO_TRACE_THREAD_START:
    case ZAMTO_TRACE_THREAD_EXIT:
      return instant("thread", std::string(event_kind_name(e.kind)) + " " + e.name, e,
                     "\"name\":" + quoted(e.name) + ",\"index\":" + std::to_string(e.handle));
    default:
      return "";
  }
}

void Timeline::add(const zamto_trace_delivery &d) {
  note_tracks(d);
  events_.push_back(d.event);
}

std::string Timeline::json() const {
  std::string out = "{\"traceEvents\":[\n";
  const char *separator = "";
  for (const auto &p : processes_) {
    out += separator;
    out += "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":" + std::to_string(p.first) +
           ",\"args\":{\"name\":" + quoted(p.second) + "}}";
    separator = ",\n";
  }
  for (const auto &t : threads_) {
    out += separator;
    out += "{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":" + std::to_string(t.first.first) +
           ",\"tid\":" + std::to_string(t.first.second) + ",\"args\":{\"name\":" +
           quoted(t.second) + "}}";
    separator = ",\n";
  }
  Senders in_flight;
  for (const auto &e : events_)
    if (e.kind == ZAMTO_TRACE_SEND && e.result == 0 && e.msg_size != 0)
      in_flight[record_key(e)].push_back(e.pid);
  for (const auto &e : events_) {
    const std::string text = entry(e, &in_flight);
    if (text.empty()) continue;
    out += separator;
    out += text;
    separator = ",\n";
  }
  out += "\n],\"displayTimeUnit\":\"ms\",\"otherData\":{\"dropped_events\":" +
         std::to_string(dropped_) + "}}\n";
  return out;
}

}  // namespace zamto_msg
