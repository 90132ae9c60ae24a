/* zamto_trace_watch.h - the monitor's end of the host trace tap: watch the modules of this
   process's queue layout (its pipe prefix), from now on, without taking any queue. One watch
   per layout at a time. */
#ifndef ZAMTO_TRACE_WATCH_H
#define ZAMTO_TRACE_WATCH_H

#include <stdint.h>

#include "zamto_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t dropped;   /* events the sender dropped since the one before this */
  char process[16];   /* the sending process's name, NUL-terminated */
  zamto_platform_trace_event event;
} zamto_trace_delivery;

/* Starts watching: every module of the layout sends its events from now on. Returns a
   descriptor to wait on (readable when an event is in), or -1 with errno: EBUSY when another
   monitor watches the layout, ENOSPC when the user's switch has no free slot, else the system's
   reason. */
int zamto_trace_watch_start(void);

/* The next event: 1 with *out filled, 0 when none came within timeout_ms (-1: wait), -1 with
   errno on failure (EINTR included). */
int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms);

/* Stops watching; the modules stop sending. */
void zamto_trace_watch_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* ZAMTO_TRACE_WATCH_H */
