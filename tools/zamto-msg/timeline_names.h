// timeline_names.h - the names a timeline's events are written and read back by: categories,
// event names (each a prefix followed by a message type or a module), argument keys.
#ifndef ZAMTO_MSG_TIMELINE_NAMES_H
#define ZAMTO_MSG_TIMELINE_NAMES_H

namespace zamto_msg {
namespace timeline_names {

// The document and its event fields (the Trace Event format's own).
constexpr char kEvents[] = "traceEvents";
constexpr char kOtherData[] = "otherData";
constexpr char kDroppedEvents[] = "dropped_events";
constexpr char kPhase[] = "ph";
constexpr char kCategory[] = "cat";
constexpr char kName[] = "name";
constexpr char kPid[] = "pid";
constexpr char kTid[] = "tid";
constexpr char kTimestamp[] = "ts";
constexpr char kDuration[] = "dur";
constexpr char kFlowId[] = "id";
constexpr char kArgs[] = "args";

// Phases.
constexpr char kSlice[] = "X";
constexpr char kInstant[] = "i";
constexpr char kFlowStart[] = "s";
constexpr char kFlowEnd[] = "f";

// Categories.
constexpr char kQueueCategory[] = "queue";
constexpr char kFlowCategory[] = "flow";
constexpr char kTimerCategory[] = "timer";

// Event names: each prefix is followed by the message type's name.
constexpr char kSendPrefix[] = "send ";
constexpr char kReceivePrefix[] = "receive ";
constexpr char kExpiryPrefix[] = "expiry ";
constexpr char kTimerStartPrefix[] = "timer start ";
constexpr char kTimerCancelPrefix[] = "timer cancel ";
// A timer from its start to its cancel or expiry, as one slice.
constexpr char kTimerSpanPrefix[] = "timer ";

// Argument keys.
constexpr char kSource[] = "src";
constexpr char kDestination[] = "dst";
constexpr char kType[] = "type";
constexpr char kModule[] = "module";
constexpr char kResult[] = "result";
constexpr char kLateness[] = "lateness_us";
constexpr char kHandle[] = "handle";
// How a timer's span ended, and its values.
constexpr char kTimerEnd[] = "end";
constexpr char kTimerCancelled[] = "cancelled";
constexpr char kTimerExpired[] = "expired";
constexpr char kTimerPending[] = "pending";  // still pending when the timeline ends

}  // namespace timeline_names
}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_NAMES_H
