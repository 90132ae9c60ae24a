#include "platform_standins.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "standin.h"

namespace zamto_test {

const char kBuiltInAlarmPath[] = "/dev/socket/location/mq/alarm_svc";

namespace {

// No state here has a destructor: the timer thread may still connect or read the clock while
// the process runs its exit handlers.
std::mutex alarm_mutex;
char alarm_target[sizeof(sockaddr_un::sun_path)] = "/nonexistent/zamto-test/alarm_svc";
std::atomic<socklen_t> alarm_addr_len{0};
std::atomic<int> hang_up_listener{-1};

std::atomic<int> socket_err{0};
std::atomic<int> socket_calls{0};
std::mutex socket_args_mutex;
SocketArgs socket_args{};

std::mutex clock_mutex;
pthread_t clock_thread;
std::deque<struct timespec> &clock_readings() {
  static auto *readings = new std::deque<struct timespec>;
  return *readings;
}

bool is_built_in_alarm_address(const struct sockaddr *addr, socklen_t len) {
  if (addr == nullptr || addr->sa_family != AF_UNIX) return false;
  const auto *un = reinterpret_cast<const struct sockaddr_un *>(addr);
  const size_t path_room = len - offsetof(struct sockaddr_un, sun_path);
  return len > offsetof(struct sockaddr_un, sun_path) &&
         strncmp(un->sun_path, kBuiltInAlarmPath, path_room) == 0 &&
         path_room >= strlen(kBuiltInAlarmPath);
}

}  // namespace

void redirect_alarm_service(const std::string &path) {
  std::lock_guard<std::mutex> lock(alarm_mutex);
  snprintf(alarm_target, sizeof(alarm_target), "%s", path.c_str());
}
socklen_t last_alarm_address_length() { return alarm_addr_len; }
void hang_up_next_alarm_connect(int listener) { hang_up_listener = listener; }

void fail_next_socket(int err) { socket_err = err; }
int socket_call_count() { return socket_calls; }
SocketArgs last_socket_args() {
  std::lock_guard<std::mutex> lock(socket_args_mutex);
  return socket_args;
}

void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_thread = thread;
  clock_readings().assign(readings.begin(), readings.end());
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

  struct sockaddr_un target;
  memset(&target, 0, sizeof(target));
  target.sun_family = AF_UNIX;
  {
    std::lock_guard<std::mutex> lock(alarm_mutex);
    memcpy(target.sun_path, alarm_target, sizeof(target.sun_path));
  }
  const int result =
      real_connect(fd, reinterpret_cast<const struct sockaddr *>(&target), sizeof(target));
  const int err = errno;
  const int listener = hang_up_listener.exchange(-1);
  if (result == 0 && listener != -1) {
    const int accepted = accept(listener, nullptr, nullptr);
    if (accepted >= 0) close(accepted);
  }
  errno = err;
  return result;
}

ZAMTO_STANDIN int clock_gettime(clockid_t clock, struct timespec *ts) {
  static const auto real_clock_gettime = next_definition(&clock_gettime);
  if (clock == CLOCK_MONOTONIC) {
    std::lock_guard<std::mutex> lock(clock_mutex);
    std::deque<struct timespec> &readings = clock_readings();
    if (!readings.empty() && pthread_equal(clock_thread, pthread_self())) {
      *ts = readings.front();
      readings.pop_front();
      return 0;
    }
  }
  return real_clock_gettime(clock, ts);
}
