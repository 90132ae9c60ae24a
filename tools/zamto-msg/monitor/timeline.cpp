#include "timeline.h"

#include <errno.h>
#include <inttypes.h>
#include <string.h>

#include "json_object.h"
#include "send_error.h"
#include "timeline_names.h"
#include "trace_event_format.h"
#include "vocabulary.h"

namespace zamto_msg {
namespace {

namespace names = timeline_names;

// Timer tracks are numbered above every thread id Linux gives (PID_MAX_LIMIT is 2^22).
constexpr int32_t kFirstTimerTrack = 1 << 22;
// Room kept for the full mark and the closing bracket.
constexpr unsigned long long kReserve = 256;
// Events are gathered and written in one piece up to this size, always at an event's end.
constexpr size_t kChunk = 64 * 1024;

// A record as its receiver sees it; the sender's pid is what the receive cannot see.
std::string record_key(const zamto_platform_trace_event &e) {
  char text[80];
  snprintf(text, sizeof(text), "%" PRIu32 "/%" PRIu32 "/%" PRIu32 "/%" PRId32 "/%" PRIu32,
           e.src, e.dst, e.msg_id, e.msg_type, e.msg_size);
  return text;
}

// Both ends of a record's arrow: the sending pid and the record's id.
// Receives kept waiting for their send at the most.
constexpr size_t kMostEarlyReceives = 4096;

long long flow_id(int32_t pid, uint32_t msg_id) {
  return static_cast<long long>((static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) |
                                msg_id);
}

// An event's phase, category, name and place; the caller adds the rest.
JsonObject event(const char *phase, const char *category, const std::string &name, int32_t pid,
                 int32_t tid, uint64_t ts_ns) {
  JsonObject o;
  o.text(names::kPhase, phase).text(names::kCategory, category).text(names::kName, name);
  o.number(names::kPid, pid).number(names::kTid, tid).micros(names::kTimestamp, ts_ns);
  return o;
}

JsonObject instant(const char *scope, const char *category, const std::string &name,
                   const zamto_platform_trace_event &e) {
  return event(names::kInstant, category, name, e.pid, e.tid, e.ts_ns)
      .text(names::kScope, scope);
}

JsonObject record_args(const zamto_platform_trace_event &e) {
  JsonObject args;
  args.text(names::kSource, module_name(e.src)).text(names::kDestination, module_name(e.dst));
  args.text(names::kType, type_label(e.msg_type)).number(names::kMsgId, e.msg_id);
  return args.number(names::kSize, e.msg_size);
}

JsonObject timer_args(const zamto_platform_trace_event &e) {
  JsonObject args;
  args.text(names::kModule, module_name(e.queue)).text(names::kType, type_label(e.msg_type));
  return args.text(names::kHandle, timer_label(e.pid, e.handle));
}

// A process's name (thread 0) or a thread's.
std::string track_name(int32_t pid, int32_t tid, const std::string &name) {
  JsonObject o;
  o.text(names::kPhase, names::kMetadata)
      .text(names::kName, tid == 0 ? names::kProcessName : names::kThreadName)
      .number(names::kPid, pid);
  if (tid != 0) o.number(names::kTid, tid);
  return o.json(names::kArgs, JsonObject().text(names::kName, name).str()).str();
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

Timeline::Timeline(FILE *file, unsigned long long limit, int32_t self, const std::string &layout,
                   uint64_t start_ns)
    : file_(file), limit_(limit), self_(self), last_ns_(start_ns) {
  name_process(self, names::kMonitorProcess);
  write(event(names::kInstant, names::kMonitorCategory, names::kWatchingName, self, self,
              start_ns)
            .text(names::kScope, names::kGlobalScope)
            .json(names::kArgs, JsonObject().text(names::kLayout, layout).str())
            .str());
}

void Timeline::write(const std::string &text) {
  if (full_ || write_failed_) return;
  const char *separator = first_ ? "[\n" : ",\n";
  const unsigned long long size = strlen(separator) + text.size();
  if (limit_ != 0 && written_ + size + kReserve > limit_) {
    // Said once, at the first event left out; kReserve holds it.
    const std::string mark =
        std::string(",\n") +
        event(names::kInstant, names::kMonitorCategory, names::kTimelineFullName, self_, self_,
              last_ns_)
            .text(names::kScope, names::kGlobalScope)
            .json(names::kArgs,
                  JsonObject().number(names::kLimit, static_cast<long long>(limit_)).str())
            .str();
    gathered_ += mark;
    written_ += mark.size();
    full_ = true;
    return;
  }
  gathered_ += separator;
  gathered_ += text;
  written_ += size;
  first_ = false;
  if (gathered_.size() >= kChunk) write_gathered();
}

// Handed to the file at an event's end and put on disk at once, never left in stdio's buffer,
// which writes whenever it fills.
void Timeline::write_gathered() {
  if (!write_failed_ && (fwrite(gathered_.data(), 1, gathered_.size(), file_) != gathered_.size() ||
                         fflush(file_) != 0)) {
    write_failed_ = true;
    write_errno_ = errno;
  }
  gathered_.clear();
}

void Timeline::name_process(int32_t pid, const std::string &name) {
  if (processes_.insert(pid).second) write(track_name(pid, 0, name));
}

void Timeline::name_track(int32_t pid, int32_t tid, const std::string &name) {
  std::string &written = threads_[{pid, tid}];
  if (written == name) return;
  written = name;
  write(track_name(pid, tid, name));
}

void Timeline::name_tracks(const zamto_trace_delivery &d) {
  const zamto_platform_trace_event &e = d.event;
  name_process(e.pid, d.process);
  // The registry's name first, else the system's while the thread runs.
  const auto known = threads_.find({e.pid, e.tid});
  if (e.kind == ZAMTO_TRACE_THREAD_START && e.name[0] != '\0') {
    name_track(e.pid, e.tid, e.name);
  } else if (known == threads_.end()) {
    std::string name = system_thread_name(e.pid, e.tid);
    if (name.empty()) name = e.pid == e.tid ? d.process : "thread " + std::to_string(e.tid);
    name_track(e.pid, e.tid, name);
  }
}

void Timeline::add(const zamto_trace_delivery &d) {
  const zamto_platform_trace_event &e = d.event;
  if (e.ts_ns + e.dur_ns > last_ns_) last_ns_ = e.ts_ns + e.dur_ns;
  if (d.dropped != 0) {
    name_process(d.pid, d.process);
    write(event(names::kInstant, names::kMonitorCategory, names::kDroppedName, d.pid, d.pid,
                e.ts_ns)
              .text(names::kScope, names::kProcessScope)
              .json(names::kArgs, JsonObject()
                                      .number(names::kCount, static_cast<long long>(d.dropped))
                                      .str())
              .str());
    return;
  }
  name_tracks(d);
  add_event(e);
}

void Timeline::add_record_end(const zamto_platform_trace_event &e) {
  const bool send = e.kind == ZAMTO_TRACE_SEND;
  const std::string name =
      (send ? names::kSendPrefix : names::kReceivePrefix) + type_label(e.msg_type);
  JsonObject args = record_args(e);
  args.number(names::kResult, send ? e.result : 0);
  if (send && e.result != 0 && e.value != 0) args.text(names::kError, send_error(e.value));
  if (!send) args.text(names::kModule, module_name(e.queue));
  JsonObject slice = event(names::kSlice, names::kQueueCategory, name, e.pid, e.tid, e.ts_ns);
  write(slice.micros(names::kDuration, e.dur_ns).json(names::kArgs, args.str()).str());

  const std::string key = record_key(e);
  if (send) {
    if (e.result != 0 || e.msg_size == 0) return;
    write_flow(true, e.pid, e.msg_id, e.pid, e.tid, e.ts_ns);
    auto early = early_receives_.find(key);
    if (early == early_receives_.end()) {
      in_flight_[key].push_back(e.pid);
      return;
    }
    const EarlyReceive r = early->second.front();
    early->second.erase(early->second.begin());
    if (early->second.empty()) early_receives_.erase(early);
    --early_count_;
    write_flow(false, e.pid, e.msg_id, r.pid, r.tid, r.ts_ns);
    return;
  }
  auto sent = in_flight_.find(key);
  if (sent == in_flight_.end()) {
    // Its send may come yet; or it came before the monitor started, or was dropped: then the
    // receive keeps no arrow. Receives of the last kind are let go in a flood.
    if (early_count_ >= kMostEarlyReceives) {
      early_receives_.clear();
      early_count_ = 0;
    }
    early_receives_[key].push_back({e.pid, e.tid, e.ts_ns});
    ++early_count_;
    return;
  }
  const int32_t sender = sent->second.front();
  sent->second.erase(sent->second.begin());
  if (sent->second.empty()) in_flight_.erase(sent);
  write_flow(false, sender, e.msg_id, e.pid, e.tid, e.ts_ns);
}

// A flow's end takes its slice's category and time: viewers bind it only so.
void Timeline::write_flow(bool start, int32_t sender, uint32_t msg_id, int32_t pid, int32_t tid,
                          uint64_t ts_ns) {
  JsonObject flow = event(start ? names::kFlowStart : names::kFlowEnd, names::kQueueCategory,
                          names::kFlowName, pid, tid, ts_ns);
  flow.number(names::kFlowId, flow_id(sender, msg_id));
  if (!start) flow.text(names::kBindingPoint, names::kEnclosingSlice);
  write(flow.str());
}

int32_t Timeline::timer_track(const TimerKey &key) {
  const auto found = timer_tracks_.find(key);
  if (found != timer_tracks_.end()) return found->second;
  const int32_t track = kFirstTimerTrack + timer_tracks_per_pid_[key.first]++;
  timer_tracks_.emplace(key, track);
  char handle[24];
  snprintf(handle, sizeof(handle), "0x%" PRIx64, key.second);
  name_track(key.first, track, names::kTimerSpanPrefix + std::string(handle));
  return track;
}

void Timeline::end_timer(const TimerKey &key, const OpenTimer &timer, uint64_t end_ns,
                         const char *how) {
  zamto_platform_trace_event start = {};
  start.pid = key.first;
  start.handle = key.second;
  start.queue = timer.queue;
  start.msg_type = timer.msg_type;
  const std::string name = names::kTimerSpanPrefix + type_label(timer.msg_type);
  write(event(names::kSlice, names::kTimerCategory, name, key.first, timer.track, timer.start_ns)
            .micros(names::kDuration, end_ns - timer.start_ns)
            .json(names::kArgs, timer_args(start).text(names::kTimerEnd, how).str())
            .str());
}

// Each timer's life as one slice on a track of that timer's own (a module's timers overlap,
// and overlapping slices on one track do not nest), beside an instant on the thread that
// started, cancelled or expired it.
void Timeline::add_timer(const zamto_platform_trace_event &e) {
  const std::string type = type_label(e.msg_type);
  JsonObject args = timer_args(e);
  const TimerKey key{e.pid, e.handle};
  if (e.kind == ZAMTO_TRACE_TIMER_START) {
    write(instant(names::kThreadScope, names::kTimerCategory, names::kTimerStartPrefix + type, e)
              .json(names::kArgs, args.number(names::kDelay, e.value / 1000).str())
              .str());
    // A start on a handle still open: the first timer's end was lost, so it has no slice.
    timers_[key] = OpenTimer{e.ts_ns, timer_track(key), e.queue, e.msg_type};
    return;
  }
  const bool expiry = e.kind == ZAMTO_TRACE_TIMER_EXPIRY;
  if (expiry) {
    args.number(names::kLateness, e.value / 1000);
    write(instant(names::kThreadScope, names::kTimerCategory, names::kExpiryPrefix + type, e)
              .json(names::kArgs, args.str())
              .str());
  } else {
    write(instant(names::kThreadScope, names::kTimerCategory, names::kTimerCancelPrefix + type, e)
              .json(names::kArgs, args.str())
              .str());
  }
  const auto open = timers_.find(key);
  if (open == timers_.end()) return;  // started before the monitor, or its start was dropped
  end_timer(key, open->second, e.ts_ns,
            expiry ? names::kTimerExpired : names::kTimerCancelled);
  timers_.erase(open);
}

void Timeline::add_event(const zamto_platform_trace_event &e) {
  switch (e.kind) {
    case ZAMTO_TRACE_SEND:
    case ZAMTO_TRACE_RECEIVE:
      add_record_end(e);
      return;
    case ZAMTO_TRACE_TIMER_START:
    case ZAMTO_TRACE_TIMER_CANCEL:
    case ZAMTO_TRACE_TIMER_EXPIRY:
      add_timer(e);
      return;
    case ZAMTO_TRACE_QUEUE_CREATE:
      write(instant(names::kThreadScope, names::kQueueCategory,
                    names::kCreatePrefix + module_name(e.queue), e)
                .json(names::kArgs, JsonObject()
                                        .text(names::kModule, module_name(e.queue))
                                        .number(names::kResult, e.result)
                                        .str())
                .str());
      return;
    case ZAMTO_TRACE_REFUSAL:
      write(instant(names::kThreadScope, names::kQueueCategory,
                    names::kRefusedPrefix + std::string(refusal_name(e.reason)), e)
                .json(names::kArgs, JsonObject()
                                        .text(names::kModule, module_name(e.queue))
                                        .text(names::kReason, refusal_name(e.reason))
                                        .number(names::kErrno, e.value)
                                        .str())
                .str());
      return;
    case ZAMTO_TRACE_ALARM_REQUEST:
      write(instant(names::kThreadScope, names::kAlarmCategory, names::kAlarmName, e)
                .json(names::kArgs, JsonObject()
                                        .number(names::kInterval, e.value)
                                        .number(names::kResult, e.result)
                                        .str())
                .str());
      return;
    case ZAMTO_TRACE_THREAD_START:
    case ZAMTO_TRACE_THREAD_EXIT: {
      const char *prefix = e.kind == ZAMTO_TRACE_THREAD_START ? names::kThreadStartPrefix
                                                              : names::kThreadExitPrefix;
      write(instant(names::kThreadScope, names::kThreadCategory, prefix + std::string(e.name), e)
                .json(names::kArgs, JsonObject()
                                        .text(names::kName, e.name)
                                        .number(names::kIndex, static_cast<long long>(e.handle))
                                        .str())
                .str());
      return;
    }
    default:
      // A kind this writer has no case for still shows, by its name, with the generic fields.
      write(instant(names::kThreadScope, names::kEventCategory, event_kind_name(e.kind), e)
                .json(names::kArgs, JsonObject()
                                        .text(names::kModule, module_name(e.module))
                                        .text(names::kQueue, module_name(e.queue))
                                        .number(names::kResult, e.result)
                                        .number(names::kValue, e.value)
                                        .text(names::kHandle, timer_label(e.pid, e.handle))
                                        .str())
                .str());
      return;
  }
}

bool Timeline::flush() {
  write_gathered();
  errno = write_errno_;
  return !write_failed_;
}

bool Timeline::close() {
  for (const auto &open : timers_) end_timer(open.first, open.second, last_ns_, names::kTimerPending);
  timers_.clear();
  gathered_ += first_ ? "[\n]\n" : "\n]\n";
  return flush();
}

}  // namespace zamto_msg
