// trace_tap.cpp - builds the trace tap's events and hands them to the platform.
#include "trace_tap.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "internal.h"

namespace {

constexpr uint64 kNsPerSec = 1000000000u;

// The process's module, for every event it sends; its first queue, 0 before it has one. The
// compiler's atomic builtins, not <atomic>: the device build has no C++ library at all.
uint32 own_module = 0;

// The calling thread's id, asked of the kernel once: gettid() is a system call, and an event
// may cost none. The pid is left to the watcher, which takes it from the kernel itself.
thread_local int32 own_tid = 0;

int32 thread_id() {
  if (own_tid == 0) own_tid = static_cast<int32>(gettid());
  return own_tid;
}

uint64 ns_of(const struct timespec &t) {
  return static_cast<uint64>(t.tv_sec) * kNsPerSec + static_cast<uint64>(t.tv_nsec);
}

// The platform may not touch errno either, but the clock and the ids are read here too.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept &) = delete;
  ErrnoKept &operator=(const ErrnoKept &) = delete;

 private:
  int saved_;
};

zamto_platform_trace_event event_now(uint16 kind, uint32 queue_id) {
  zamto_platform_trace_event event;
  memset(&event, 0, sizeof(event));
  event.ts_ns = zamto::trace_clock();
  event.tid = thread_id();
  event.module = __atomic_load_n(&own_module, __ATOMIC_RELAXED);
  event.queue = queue_id;
  event.kind = kind;
  return event;
}

void copy_header(zamto_platform_trace_event *event, const zamto_msg_s_type *msg) {
  if (msg == nullptr) return;
  event->msg_size = msg->msg_size;
  event->payload_size = msg->payload_size;
  event->msg_id = msg->msg_id;
  event->src = msg->src;
  event->dst = msg->dst;
  event->msg_type = msg->msg_type;
}

// A send or receive as a slice from `began` (0: nobody watched then, so it starts now).
void span_since(zamto_platform_trace_event *event, uint64 began) {
  if (began == 0 || began > event->ts_ns) return;
  event->dur_ns = event->ts_ns - began;
  event->ts_ns = began;
}

}  // namespace

// The forking thread goes on in the child under another id.
void zamto::trace_forked_child() noexcept { own_tid = 0; }

uint64 zamto::trace_clock() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return ns_of(now);
}

void zamto::trace_queue_created(uint32 queue_id, int32 result) {
  // Only a queue this process now reads from makes it that module.
  const bool one_bit = queue_id != 0 && (queue_id & (queue_id - 1)) == 0;
  const int index = one_bit ? __builtin_ctz(queue_id) : 0;
  if (index < ZAMTO_MSG_QUEUE_COUNT && zamto_os_data.msg_queue_rd_fd[index] != -1) {
    uint32 none = 0;
    __atomic_compare_exchange_n(&own_module, &none, 1u << index, false, __ATOMIC_RELAXED,
                                __ATOMIC_RELAXED);
  }
  if (!trace_watched()) return;
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(ZAMTO_TRACE_QUEUE_CREATE, queue_id);
  event.result = result;
  zamto_platform_trace_emit(&event, nullptr);
}

void zamto::trace_send_event(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg,
                             int result, int err) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(ZAMTO_TRACE_SEND, queue_id);
  span_since(&event, began);
  copy_header(&event, msg);
  event.result = result;
  event.value = result != 0 ? err : 0;
  zamto_platform_trace_emit(&event, msg);
}

void zamto::trace_receive_event(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(ZAMTO_TRACE_RECEIVE, queue_id);
  span_since(&event, began);
  copy_header(&event, msg);
  zamto_platform_trace_emit(&event, msg);
}

void zamto::trace_refusal_event(uint32 queue_id, uint16 reason, int err,
                                const zamto_msg_s_type *msg) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(ZAMTO_TRACE_REFUSAL, queue_id);
  event.reason = reason;
  event.value = err;
  copy_header(&event, msg);
  zamto_platform_trace_emit(&event, nullptr);
}

void zamto::trace_timer_event(uint16 kind, const zamto_timer_s_type *timer) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(kind, timer->queue_id);
  copy_header(&event, timer->msg);
  event.handle = reinterpret_cast<uintptr_t>(timer);
  const int64 from_expiry =
      static_cast<int64>(event.ts_ns) - static_cast<int64>(ns_of(timer->expiry));
  // A start reports how far ahead the timer lies, an expiry how late it fired.
  if (kind == ZAMTO_TRACE_TIMER_START) event.value = -from_expiry;
  if (kind == ZAMTO_TRACE_TIMER_EXPIRY) event.value = from_expiry;
  zamto_platform_trace_emit(&event, nullptr);
}

void zamto::trace_alarm_event(int32 interval_ms, int32 result) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(ZAMTO_TRACE_ALARM_REQUEST, 0);
  event.value = interval_ms;
  event.result = result;
  zamto_platform_trace_emit(&event, nullptr);
}

void zamto::trace_thread_event(uint16 kind, const zamto_thread_s_type *entry) {
  ErrnoKept kept;
  zamto_platform_trace_event event = event_now(kind, 0);
  event.handle = static_cast<uint64>(entry - zamto_os_data.thread_table);
  memcpy(event.name, entry->name, sizeof(event.name));
  event.name[sizeof(event.name) - 1] = '\0';
  zamto_platform_trace_emit(&event, nullptr);
}

// The event crosses to other processes of the same build: pin what a watcher reads.
static_assert(sizeof(zamto_platform_trace_event) == 104, "trace event layout");
static_assert(offsetof(zamto_platform_trace_event, pid) == 32, "");
static_assert(offsetof(zamto_platform_trace_event, kind) == 52, "");
static_assert(offsetof(zamto_platform_trace_event, msg_size) == 56, "");
static_assert(offsetof(zamto_platform_trace_event, name) == 80, "");
static_assert(ZAMTO_PLATFORM_TRACE_NAME_LEN == ZAMTO_THREAD_NAME_LEN, "a whole thread name");
