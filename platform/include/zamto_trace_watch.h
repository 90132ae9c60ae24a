/* zamto_trace_watch.h - a monitor's end of the host trace tap: watch the modules of this
   process's queue layout (its pipe prefix, in its namespace of pids), from now on, without
   taking any queue. Up to ZAMTO_TRACE_WATCHERS monitors watch a layout at once, each on its own:
   each gets every event of the window from its start to its stop, or counts it. */
#ifndef ZAMTO_TRACE_WATCH_H
#define ZAMTO_TRACE_WATCH_H

#include <stdint.h>

#include "zamto_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZAMTO_TRACE_WATCHERS 8
/* zamto_trace_watch_start's flags: deliver each send's and receive's whole record too. */
#define ZAMTO_TRACE_WATCH_RECORDS 1u

/* One event, or a gap. The sender's pid and uid are the kernel's (the process whose memory the
   event was read from), never what the sender wrote; event.pid is set to the same pid. A gap
   has `dropped` nonzero: that many events of that process were written over before this watcher
   could read them, or never finished; its event has only ts_ns (this watcher's clock) and pid. */
typedef struct {
  uint64_t dropped;
  int32_t pid;
  uint32_t uid;
  char process[16]; /* the sending process's name (/proc/PID/comm), NUL-terminated */
  zamto_platform_trace_event event;
  /* Watched with ZAMTO_TRACE_WATCH_RECORDS: a send's or receive's whole record, record_size
     bytes (at most event.msg_size) at `record`, which stays valid until the next
     zamto_trace_watch_next; record_lost 1 when it was written over, or written before this
     watcher asked, and could not be read. */
  uint32_t record_size;
  uint32_t record_lost;
  const unsigned char *record;
} zamto_trace_delivery;

/* Starts watching: every module of the layout writes its events for this watcher from now on.
   Returns this watcher's number, or -1 with errno: EBUSY when ZAMTO_TRACE_WATCHERS monitors
   watch the layout already, EALREADY when this process watches, else the system's reason.
   flags: 0, or ZAMTO_TRACE_WATCH_RECORDS. */
int zamto_trace_watch_start(unsigned flags);

/* The next event or gap: 1 with *out filled, 0 when none came within timeout_ms (-1: wait),
   -1 with errno on failure. */
int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms);

/* The number of modules watched now. */
int zamto_trace_watch_modules(void);

/* Stops watching; the modules stop writing for this watcher. */
void zamto_trace_watch_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* ZAMTO_TRACE_WATCH_H */
