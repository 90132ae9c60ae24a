/*
 * zamto_platform.h - the platform services the library is built against, as the library uses
 * them. On a device they come from the platform's own libraries, named below beside each
 * service, and from the chipset adapter (platform/device/chipset_adapter/), the one place that
 * knows the chipset's libraries; on a Linux host from the small stand-ins in platform/host/.
 */
#ifndef ZAMTO_PLATFORM_H
#define ZAMTO_PLATFORM_H

#include <stdint.h>

#include "zamto_trace_kinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* System properties (libcutils): the longest value, NUL included, and the lookup that copies a
   property's value (or default_value when it is not set) into
   value[ZAMTO_PLATFORM_PROPERTY_VALUE_MAX]. Returns the length of the text copied. The
   declaration is <cutils/properties.h>'s own; its length is named apart from that header's
   PROPERTY_VALUE_MAX (bionic's PROP_VALUE_MAX), so that a file may include both. The device
   build checks that the two agree (platform/device/properties_agree.c). */
#define ZAMTO_PLATFORM_PROPERTY_VALUE_MAX 92
int property_get(const char *key, char *value, const char *default_value);

/* Location utilities (the chipset adapter on a device): the configuration file's path. */
extern const char LOC_PATH_ZAMTO_CONF[];

/* Run-time settings: the configuration file's path, the alarm service's socket path and the
   built-in pipe prefix that start-up restores. Fixed on a device; on a host the build's
   defaults, each overridable from the environment (ZAMTO_CONF_PATH, ZAMTO_ALARM_SOCKET,
   ZAMTO_PIPE_PREFIX). The texts stay valid for the life of the process and are at most the
   lengths below, which the library's buffers hold. */
#define ZAMTO_PLATFORM_DEVICE_ALARM_SOCKET "/dev/socket/location/mq/alarm_svc"
#define ZAMTO_PLATFORM_DEVICE_PIPE_PREFIX "/data/vendor/location/zamto/zamto_pipe_"
#define ZAMTO_PLATFORM_CONF_PATH_MAX 255
#define ZAMTO_PLATFORM_ALARM_SOCKET_MAX 107
#define ZAMTO_PLATFORM_PIPE_PREFIX_MAX 60
const char *zamto_platform_conf_path(void);
const char *zamto_platform_alarm_socket_path(void);
const char *zamto_platform_pipe_prefix(void);

/* Diagnostic service (the chipset adapter on a device). diag_init and diag_deinit return nonzero on success;
   diag_code_enabled nonzero when packets of that log code are collected now. diag_packet_alloc
   returns a buffer of at least length bytes whose first 12 the service fills itself, or null;
   the buffer passes to the service with diag_packet_commit. */
int diag_init(void *unused);
int diag_code_enabled(uint16_t code);
void *diag_packet_alloc(uint16_t code, uint32_t length);
void diag_packet_commit(void *packet);
int diag_deinit(void);

/* Trace tap: a copy of each queue, timer, alarm and thread event for whoever watches. The
   library asks zamto_platform_trace_watched() first (on a host one load of a word in this
   process's own memory that a monitor sets; on a device whether Android's tracing collects the
   platform's tag) and builds an event only when it answers nonzero. zamto_platform_trace_emit
   never blocks, never makes a system call per event, never changes errno and never fails the
   caller: an event a watcher cannot take in time is lost to it and counted by it.
   zamto_platform_trace_open readies the tap at start-up; events before it are not watched. The
   kinds and refusal reasons are listed in zamto_trace_kinds.h. */
#define ZAMTO_PLATFORM_TRACE_NAME_LEN 24

typedef struct {
  uint64_t ts_ns;    /* CLOCK_MONOTONIC, when the event (or the send or receive) began */
  uint64_t dur_ns;   /* how long the send or receive took; 0 for an instant */
  int64_t value;     /* as the kind says */
  uint64_t handle;   /* as the kind says */
  int32_t pid;
  int32_t tid;
  uint32_t module;   /* the process's module: the first queue it created, 0 before */
  uint32_t queue;    /* the queue the event is about */
  int32_t result;
  uint16_t kind;     /* zamto_platform_trace_kind */
  uint16_t reason;   /* zamto_platform_trace_refusal */
  uint32_t msg_size; /* the record's header, all zero when there is none */
  uint32_t payload_size;
  uint32_t msg_id;
  uint32_t src;
  uint32_t dst;
  int32_t msg_type;
  char name[ZAMTO_PLATFORM_TRACE_NAME_LEN]; /* a thread's name, NUL-terminated */
} zamto_platform_trace_event;

void zamto_platform_trace_open(void);
int zamto_platform_trace_watched(void);
/* record: for a send or a receive, the whole record (event->msg_size bytes), which goes to the
   watchers that asked for records; null for any other event. */
void zamto_platform_trace_emit(const zamto_platform_trace_event *event, const void *record);

/* Assertion failure (the C library), ending the process with SIGABRT. bionic's __assert2
   writes `FILE:LINE: FUNCTION: assertion "EXPR" failed` to stderr and to the Android log
   (where nobody reads a native service's stderr); glibc's __assert_fail writes
   "PROGRAM: FILE:LINE: FUNCTION: Assertion `EXPR' failed." to stderr. Declared here because
   <assert.h> hides both under NDEBUG, and the library's assertions hold in every build type. */
#if defined(__cplusplus)
#define ZAMTO_PLATFORM_NOEXCEPT noexcept
#else
#define ZAMTO_PLATFORM_NOEXCEPT
#endif
#if defined(__ANDROID__)
void __assert2(const char *file, int line, const char *function, const char *expr)
    __attribute__((__noreturn__));
#else
void __assert_fail(const char *expr, const char *file, unsigned int line, const char *function)
    ZAMTO_PLATFORM_NOEXCEPT __attribute__((__noreturn__));
#endif

static inline __attribute__((__noreturn__)) void zamto_platform_assert_fail(
    const char *expr, const char *file, unsigned int line, const char *function) {
#if defined(__ANDROID__)
  __assert2(file, (int)line, function, expr);
#else
  __assert_fail(expr, file, line, function);
#endif
}

#ifdef __cplusplus
}
#endif

#endif /* ZAMTO_PLATFORM_H */
