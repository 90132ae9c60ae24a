/* The device's trace tap: Android's tracing (libcutils atrace) under the HAL tag, so that the
   library's events appear in a Perfetto or systrace capture that enables "hal". Each event is
   a zero-length slice named after what happened; a timer's lateness is also a counter. */
#include <errno.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdio.h>

#include <cutils/trace.h>

#include "zamto_platform.h"

/* The platform's tag for the library's events. */
#define ZAMTO_TRACE_TAG ATRACE_TAG_HAL

void zamto_platform_trace_open(void) { atrace_init(); }

int zamto_platform_trace_watched(void) { return atrace_is_tag_enabled(ZAMTO_TRACE_TAG) != 0; }

/* A record's bytes have no place in a trace slice's name: only its header is shown. */
void zamto_platform_trace_emit(const zamto_platform_trace_event *event, const void *record) {
  (void)record;
  const char *kind = zamto_trace_kind_name(event->kind);
  if (kind == NULL) return;
  const int err = errno;
  char text[192];
  snprintf(text, sizeof(text),
           "zamto %s queue=0x%" PRIx32 " src=0x%" PRIx32 " dst=0x%" PRIx32 " type=%" PRId32
           " id=%" PRIu32 " size=%" PRIu32 " result=%" PRId32 " value=%" PRId64 " handle=0x%" PRIx64
           " %s",
           kind, event->queue, event->src, event->dst, event->msg_type, event->msg_id,
           event->msg_size, event->result, event->value, event->handle, event->name);
  atrace_begin(ZAMTO_TRACE_TAG, text);
  atrace_end(ZAMTO_TRACE_TAG);
  if (event->kind == ZAMTO_TRACE_TIMER_EXPIRY)
    atrace_int64(ZAMTO_TRACE_TAG, "zamto timer lateness ns", event->value);
  errno = err;
}
