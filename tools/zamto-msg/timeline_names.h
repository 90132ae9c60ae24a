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
constexpr char kScope[] = "s";
constexpr char kBindingPoint[] = "bp";

// Phases.
constexpr char kMetadata[] = "M";
constexpr char kSlice[] = "X";
constexpr char kInstant[] = "i";
constexpr char kFlowStart[] = "s";
constexpr char kFlowEnd[] = "f";

// An instant's scope, and the flow end's binding point: the slice that encloses it.
constexpr char kThreadScope[] = "t";
constexpr char kProcessScope[] = "p";
constexpr char kGlobalScope[] = "g";
constexpr char kEnclosingSlice[] = "e";

// Metadata events naming a track.
constexpr char kProcessName[] = "process_name";
constexpr char kThreadName[] = "thread_name";

// Categories.
constexpr char kQueueCategory[] = "queue";
constexpr char kFlowCategory[] = "flow";
constexpr char kTimerCategory[] = "timer";
constexpr char kAlarmCategory[] = "alarm";
constexpr char kThreadCategory[] = "thread";
// What the monitor itself says: the layout it watched, where events were dropped.
constexpr char kMonitorCategory[] = "monitor";
// Any other kind of the tap's events: named by its kind, with the fields every event has.
constexpr char kEventCategory[] = "event";

// Event names: each prefix is followed by the message type's name.
constexpr char kSendPrefix[] = "send ";
constexpr char kReceivePrefix[] = "receive ";
constexpr char kExpiryPrefix[] = "expiry ";
constexpr char kTimerStartPrefix[] = "timer start ";
constexpr char kTimerCancelPrefix[] = "timer cancel ";
// A timer from its start to its cancel or expiry, as one slice.
constexpr char kTimerSpanPrefix[] = "timer ";
// Followed by a module's name, a refusal's name, a thread's name.
constexpr char kCreatePrefix[] = "create ";
constexpr char kRefusedPrefix[] = "refused ";
constexpr char kThreadStartPrefix[] = "thread-start ";
constexpr char kThreadExitPrefix[] = "thread-exit ";
// Whole names.
constexpr char kFlowName[] = "record";
constexpr char kAlarmName[] = "alarm request";
constexpr char kWatchingName[] = "watching";          // args: kLayout
constexpr char kDroppedName[] = "dropped events";     // on the process's track; args: kCount
constexpr char kTimelineFullName[] = "timeline full";  // args: kLimit, the size in bytes
constexpr char kMonitorProcess[] = "zamto-msg monitor";

// Argument keys.
constexpr char kSource[] = "src";
constexpr char kDestination[] = "dst";
constexpr char kType[] = "type";
constexpr char kModule[] = "module";
constexpr char kResult[] = "result";
constexpr char kLateness[] = "lateness_us";
constexpr char kHandle[] = "handle";
constexpr char kMsgId[] = "msg_id";
constexpr char kSize[] = "size";
constexpr char kError[] = "error";  // a failed send's system error, by name
constexpr char kReason[] = "reason";
constexpr char kErrno[] = "err";
constexpr char kInterval[] = "interval_ms";
constexpr char kDelay[] = "in_us";
constexpr char kIndex[] = "index";
constexpr char kLayout[] = "layout";
constexpr char kCount[] = "count";
constexpr char kLimit[] = "limit";
constexpr char kQueue[] = "queue";
constexpr char kValue[] = "value";
// How a timer's span ended, and its values.
constexpr char kTimerEnd[] = "end";
constexpr char kTimerCancelled[] = "cancelled";
constexpr char kTimerExpired[] = "expired";
constexpr char kTimerPending[] = "pending";  // still pending when the timeline ends

}  // namespace timeline_names
}  // namespace zamto_msg

#endif  // ZAMTO_MSG_TIMELINE_NAMES_H
