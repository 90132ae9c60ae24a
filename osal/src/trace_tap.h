// trace_tap.h - the library's events for the platform's trace tap, one call at each place.
//
// Every call asks the platform's switch first and builds nothing while nobody watches, so then
// it costs that one test. An event is built from values the caller still holds, keeps errno as
// it was and changes no result, record or log line.
#ifndef ZAMTO_OSAL_TRACE_TAP_H
#define ZAMTO_OSAL_TRACE_TAP_H

#include "zamto_os_api.h"
#include "zamto_platform.h"

namespace zamto {

inline bool trace_watched() { return __builtin_expect(zamto_platform_trace_watched() != 0, 0); }

// In the child of a fork, before anything else runs there.
void trace_forked_child() noexcept;

// Monotonic nanoseconds now.
uint64 trace_clock();
// When a send or receive began, for its event; 0 while nobody watches.
inline uint64 trace_began() { return trace_watched() ? trace_clock() : 0; }

// Also notes the process's module (its first queue) for every later event, watched or not.
void trace_queue_created(uint32 queue_id, int32 result);

void trace_send_event(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg, int result,
                      int err);
void trace_receive_event(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg);
void trace_refusal_event(uint32 queue_id, uint16 reason, int err, const zamto_msg_s_type *msg);
void trace_timer_event(uint16 kind, const zamto_timer_s_type *timer);
void trace_alarm_event(int32 interval_ms, int32 result);
void trace_thread_event(uint16 kind, const zamto_thread_s_type *entry);

// msg may be null (a null record refused); err is the system error of a failed send.
inline void trace_send(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg, int result,
                       int err = 0) {
  if (trace_watched()) trace_send_event(began, queue_id, msg, result, err);
}
inline void trace_receive(uint64 began, uint32 queue_id, const zamto_msg_s_type *msg) {
  if (trace_watched()) trace_receive_event(began, queue_id, msg);
}
// A receive that returns null: why (zamto_platform_trace_refusal), the platform error if any,
// and the record as far as it was read (null when none was).
inline void trace_refusal(uint32 queue_id, uint16 reason, int err = 0,
                          const zamto_msg_s_type *msg = nullptr) {
  if (trace_watched()) trace_refusal_event(queue_id, reason, err, msg);
}
// Start, cancel or expiry of a timer whose node still holds its message.
inline void trace_timer(uint16 kind, const zamto_timer_s_type *timer) {
  if (trace_watched()) trace_timer_event(kind, timer);
}
inline void trace_alarm(int32 interval_ms, int32 result) {
  if (trace_watched()) trace_alarm_event(interval_ms, result);
}
// Start (on the new thread) or exit (on the ending thread) of a registered thread.
inline void trace_thread(uint16 kind, const zamto_thread_s_type *entry) {
  if (trace_watched()) trace_thread_event(kind, entry);
}

}  // namespace zamto

#endif  // ZAMTO_OSAL_TRACE_TAP_H
