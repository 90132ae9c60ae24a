/* trace_watch.c - the monitor's end of the trace tap on a device: there is none to take. A
   device's events go to Android's tracing, where a Perfetto system trace collects them. */
#include <errno.h>

#include "zamto_trace_watch.h"

int zamto_trace_watch_start(unsigned flags) {
  (void)flags;
  errno = ENOTSUP;
  return -1;
}

int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms) {
  (void)out;
  (void)timeout_ms;
  errno = ENOTSUP;
  return -1;
}

int zamto_trace_watch_modules(void) { return 0; }

void zamto_trace_watch_stop(void) {}
