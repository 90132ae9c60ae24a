// trace_event_format.h - one trace tap event as the monitor shows it: a line or a JSON object,
// built from the same fields.
#ifndef ZAMTO_MSG_TRACE_EVENT_FORMAT_H
#define ZAMTO_MSG_TRACE_EVENT_FORMAT_H

#include <string>

#include "zamto_trace_watch.h"

namespace zamto_msg {

// "send", "receive", "refused", "create", "timer-start", "timer-cancel", "timer-expiry",
// "alarm", "thread-start", "thread-exit"; "?" for a kind this build does not know.
const char *event_kind_name(uint16_t kind);
// "no-such-queue", "not-created", "bad-size", "no-memory", "short-record", "bad-watermark",
// "bad-payload-size"; "?" otherwise.
const char *refusal_name(uint16_t reason);

// "SECONDS.MICROS KIND key=value ..." (monotonic clock), fields as the kind has them.
std::string event_line(const zamto_trace_delivery &delivery);
// The same fields as one JSON object, "time_us" and "event" first.
std::string event_json(const zamto_trace_delivery &delivery);

// The module's short name ("IPE"), as the monitor shows modules; "0xN" for none.
std::string module_name(uint32_t id);

// text as the inside of a JSON string.
std::string json_escaped(const std::string &text);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TRACE_EVENT_FORMAT_H
