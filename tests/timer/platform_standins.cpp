/*
 * Stands in for socket and connect. A socket call is counted and its arguments are stored before
 * an armed error can end it, so failed calls show up too. Connects to the built-in alarm address
 * are redirected, and an armed listener can hang up on them. Arming works once: exchange reads and
 * clears the value in one step, so two threads cannot both take it.
 */
#include "platform_standins.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "standin.h"

namespace zamto_test {

namespace {

// No state here has a destructor: the timer thread may still connect while the process runs
// its exit handlers.
std::atomic<socklen_t> alarm_addr_len{0};
// Unarmed is -1, because 0 is a valid descriptor.
std::atomic<int> hang_up_listener{-1};

std::atomic<int> socket_err{0};
std::atomic<int> socket_calls{0};
// Keeps the three arguments together, so a reader never gets a mix of two calls.
std::mutex socket_args_mutex;
SocketArgs socket_args{};

}  // namespace

socklen_t last_alarm_address_length() { return alarm_addr_len; }
void hang_up_next_alarm_connect(int listener) { hang_up_listener = listener; }

void fail_next_socket(int err) { socket_err = err; }
int socket_call_count() { return socket_calls; }
SocketArgs last_socket_args() {
  std::lock_guard<std::mutex> lock(socket_args_mutex);
  return socket_args;
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int socket(int domain, int type, int protocol) {
  ++socket_calls;
  {
    std::lock_guard<std::mutex> lock(socket_args_mutex);
    socket_args = {domain, type, protocol};
  }
  if (const int err = socket_err.exchange(0)) {
    errno = err;
    return -1;
  }
  return next_definition(&socket)(domain, type, protocol);
}

ZAMTO_STANDIN int connect(int fd, const struct sockaddr *addr, socklen_t len) {
  static const auto real_connect = next_definition(&connect);
  if (!is_built_in_alarm_address(addr, len)) return real_connect(fd, addr, len);
  alarm_addr_len = len;

  const struct sockaddr_un target = redirected_alarm_address();
  const int result =
      real_connect(fd, reinterpret_cast<const struct sockaddr *>(&target), sizeof(target));
  // accept and close may change errno, and the caller has to see the one from connect.
  const int err = errno;
  const int listener = hang_up_listener.exchange(-1);
  if (result == 0 && listener != -1) {
    const int accepted = accept(listener, nullptr, nullptr);
    if (accepted >= 0) close(accepted);
  }
  errno = err;
  return result;
}
