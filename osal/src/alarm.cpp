// alarm.cpp - the client of the platform's alarm service: asks it to wake the device after an
// interval. One connection per request; the request is the interval as decimal text, ended by
// closing the connection. No answer is read and no state is kept.
//
// The timer thread makes these requests while it holds the timer mutex, so nothing here may
// wait on the service: the socket is non-blocking (a service whose backlog is full refuses at
// once instead of stalling every timer), and the write never raises SIGPIPE (a service that
// hung up must not end the process).
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "internal.h"
#include "trace_tap.h"
#include "zamto_platform.h"

namespace {

constexpr size_t kRequestTextSize = 100;

// The message of a platform error number, thread-safe whichever strerror_r the C library has.
[[maybe_unused]] const char *error_text_of(int, const char *buf) { return buf; }  // XSI
[[maybe_unused]] const char *error_text_of(const char *text, const char *) { return text; }

template <size_t N>
const char *error_text(int err, char (&buf)[N]) {
  buf[0] = '\0';
  return error_text_of(strerror_r(err, buf, N), buf);
}

// A connected socket to the alarm service, or -1 (logged).
int alarm_service_connect() {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  ZAMTO_COPY_STR(addr.sun_path, zamto_platform_alarm_socket_path());
  // The family field and the path, without its NUL.
  const socklen_t addr_len =
      static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + strlen(addr.sun_path));
  ZLOG_DEBUG("alarm_service_connect: connecting to %s\n", addr.sun_path);

  char text[128];
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ZLOG_ERROR("alarm_service_connect: socket failed: %s\n", error_text(errno, text));
    return -1;
  }
  if (connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), addr_len) != 0) {
    ZLOG_ERROR("alarm_service_connect: connect failed: %s\n", error_text(errno, text));
    close(fd);
    fd = -1;
  }
  ZLOG_DEBUG("alarm_service_connect: Returning: %d\n", fd);
  return fd;
}

// Writes the request on fd and closes it; 1 when the write went through.
int alarm_send_wakeup_time(int fd, int32 interval_ms) {
  if (fd == -1) {
    ZLOG_ERROR("alarm_send_wakeup_time: Invalid socket %d\n", fd);
    return 0;
  }
  char request[kRequestTextSize];
  const int len = snprintf(request, sizeof(request), "%d", static_cast<int>(interval_ms));
  const ssize_t sent = send(fd, request, static_cast<size_t>(len), MSG_NOSIGNAL);
  const int err = errno;
  close(fd);
  if (sent < 0) {
    char text[128];
    ZLOG_ERROR("alarm_send_wakeup_time: Error sending %s\n", error_text(err, text));
    return 0;
  }
  // A short write still counts: the service reads whatever arrives before the close.
  ZLOG_DEBUG("alarm_send_wakeup_time: Successful %s", request);
  return 1;
}

// A wake-up in the past or now makes no sense to ask for.
bool alarm_notify_wakeup_interval(int32 interval_ms) {
  if (interval_ms > 0) return true;
  ZLOG_ERROR("alarm_notify_wakeup_interval: Wakeup time in past %d\n",
             static_cast<int>(interval_ms));
  return false;
}

}  // namespace

extern "C" ZAMTO_API int32 alarm_request_wakeup_interval(int32 interval_ms) {
  const int32 result = alarm_notify_wakeup_interval(interval_ms)
                           ? alarm_send_wakeup_time(alarm_service_connect(), interval_ms)
                           : 0;
  zamto::trace_alarm(interval_ms, result);
  return result;
}
