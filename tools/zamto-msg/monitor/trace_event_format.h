// trace_event_format.h - one trace tap event as the monitor shows it: a line or a JSON object,
// built from the same fields, every text escaped alike in both.
#ifndef ZAMTO_MSG_TRACE_EVENT_FORMAT_H
#define ZAMTO_MSG_TRACE_EVENT_FORMAT_H

#include <string>

#include "event_order.h"

namespace zamto_msg {

// The kind's name (zamto_trace_kinds.h); "?" for a kind this build does not know.
const char *event_kind_name(uint16_t kind);
// The refusal's name; "?" otherwise.
const char *refusal_name(uint16_t reason);
// A timer as "PID:0xHANDLE": two processes may hold a timer at the same address.
std::string timer_label(int32_t pid, uint64_t handle);

// The size of a record's header, which --payload shows past.
constexpr size_t kRecordHeaderSize = 32;

// "SECONDS.MICROS KIND key=value ..." (monotonic clock), fields as the kind has them; for a gap,
// "SECONDS.MICROS dropped N events of pid P". With `payload` nonzero, a send or receive shows
// up to that many bytes of its record after the header, in hex ("lost" when the record was
// written over before the monitor could read it).
std::string event_line(const HeldEvent &held, size_t payload);
// The same fields as one JSON object, "time_us" and "event" first.
std::string event_json(const HeldEvent &held, size_t payload);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TRACE_EVENT_FORMAT_H
