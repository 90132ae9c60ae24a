/* zamto_trace_kinds.h - the trace tap's vocabulary, in one list: every kind of event and every
   reason a receive gives no record, with the name each output shows and whether the kind is
   about a queue. The enums of zamto_platform.h, the host and device taps, the monitor's lines and
   its timeline are all built from these lists, so that a kind added here shows everywhere. */
#ifndef ZAMTO_TRACE_KINDS_H
#define ZAMTO_TRACE_KINDS_H

/* X(NAME, "name", about a queue): NAME gives ZAMTO_TRACE_NAME, numbered from 1 in this order,
   which is the wire's; new kinds go at the end. The comment says what each kind fills in. */
#define ZAMTO_TRACE_KINDS(X)                                                                  \
  X(QUEUE_CREATE, "create", 1)       /* queue; result */                                      \
  X(SEND, "send", 1)                 /* queue, record header; result; value the errno; dur */ \
  X(RECEIVE, "receive", 1)           /* queue, record header; dur_ns */                       \
  X(REFUSAL, "refused", 1)           /* queue; reason; value the errno; header when read */   \
  X(TIMER_START, "timer-start", 1)   /* queue, record header; handle; value the delay in ns */ \
  X(TIMER_CANCEL, "timer-cancel", 1) /* queue, record header; handle */                       \
  X(TIMER_EXPIRY, "timer-expiry", 1) /* queue, record header; handle; value the lateness */   \
  X(ALARM_REQUEST, "alarm", 0)       /* value the interval in ms; result */                   \
  X(THREAD_START, "thread-start", 0) /* handle the entry's index; name */                     \
  X(THREAD_EXIT, "thread-exit", 0)   /* handle the entry's index; name */

/* X(NAME, "name"): why a receive returned no record. */
#define ZAMTO_TRACE_REFUSALS(X)                                                              \
  X(NO_SUCH_QUEUE, "no-such-queue")       /* the id names no queue */                        \
  X(NOT_CREATED, "not-created")           /* this process has no read end for the queue */   \
  X(BAD_SIZE, "bad-size")                 /* the size word could not be read or is out of range */ \
  X(NO_MEMORY, "no-memory")               /* no block for the record */                      \
  X(SHORT_RECORD, "short-record")         /* fewer bytes than the size word promised */      \
  X(BAD_WATERMARK, "bad-watermark")       /* the record's seal is altered */                 \
  X(BAD_PAYLOAD_SIZE, "bad-payload-size") /* the payload size does not fit the record */

#define ZAMTO_TRACE_KIND_ENUMERATOR(name, text, about_queue) ZAMTO_TRACE_##name,
#define ZAMTO_TRACE_REFUSAL_ENUMERATOR(name, text) ZAMTO_TRACE_##name,
#define ZAMTO_TRACE_KIND_CASE(name, text, about_queue) \
  case ZAMTO_TRACE_##name:                            \
    return text;
#define ZAMTO_TRACE_QUEUE_CASE(name, text, about_queue) \
  case ZAMTO_TRACE_##name:                             \
    return about_queue;
#define ZAMTO_TRACE_REFUSAL_CASE(name, text) \
  case ZAMTO_TRACE_##name:                  \
    return text;

enum zamto_platform_trace_kind {
  ZAMTO_TRACE_NO_KIND = 0,
  ZAMTO_TRACE_KINDS(ZAMTO_TRACE_KIND_ENUMERATOR) ZAMTO_TRACE_KIND_END
};

enum zamto_platform_trace_refusal {
  ZAMTO_TRACE_NO_REFUSAL = 0,
  ZAMTO_TRACE_REFUSALS(ZAMTO_TRACE_REFUSAL_ENUMERATOR) ZAMTO_TRACE_REFUSAL_END
};

/* The kind's name ("send"); null for a number no kind has. */
static inline const char *zamto_trace_kind_name(unsigned kind) {
  switch (kind) { ZAMTO_TRACE_KINDS(ZAMTO_TRACE_KIND_CASE) }
  return 0;
}

/* Whether events of the kind are about a queue (their `queue` field names it). */
static inline int zamto_trace_kind_about_queue(unsigned kind) {
  switch (kind) { ZAMTO_TRACE_KINDS(ZAMTO_TRACE_QUEUE_CASE) }
  return 0;
}

/* The refusal's name ("bad-size"); null for a number no refusal has. */
static inline const char *zamto_trace_refusal_name(unsigned reason) {
  switch (reason) { ZAMTO_TRACE_REFUSALS(ZAMTO_TRACE_REFUSAL_CASE) }
  return 0;
}

#endif /* ZAMTO_TRACE_KINDS_H */
