#include "alarm_standins.h"

#include <errno.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fault_arms.h"
#include "standin.h"

namespace zamto_test {
namespace {

// No state here has a destructor: the timer thread may still connect or make a request while
// the process runs its exit handlers.
std::atomic<socklen_t> alarm_addr_len{0};
std::atomic<int> hang_up_listener{-1};

std::atomic<int> socket_calls{0};
std::mutex socket_args_mutex;
SocketArgs socket_args{};

std::atomic<bool> taking_requests{false};
std::atomic<int> request_fd{-1};  // the socket of the request under way, if any
std::mutex &requests_mutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}
std::condition_variable &requests_changed() {
  static auto *changed = new std::condition_variable;
  return *changed;
}
std::vector<std::string> &requests() {
  static auto *list = new std::vector<std::string>;
  return *list;
}

}  // namespace

socklen_t last_alarm_address_length() { return alarm_addr_len; }
void hang_up_next_alarm_connect(int listener) { hang_up_listener = listener; }

int socket_call_count() { return socket_calls; }
SocketArgs last_socket_args() {
  std::lock_guard<std::mutex> lock(socket_args_mutex);
  return socket_args;
}

void take_alarm_requests() { taking_requests = true; }

std::vector<std::string> wakeup_requests() {
  std::lock_guard<std::mutex> lock(requests_mutex());
  return requests();
}

bool wait_for_wakeup_requests(size_t n) {
  std::unique_lock<std::mutex> lock(requests_mutex());
  // The condition is checked under the lock before any sleep, so requests taken before this call
  // count too, and n = 0 returns true at once.
  return requests_changed().wait_for(lock, std::chrono::seconds(30),
                                     [n] { return requests().size() >= n; });
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int socket(int domain, int type, int protocol) {
  ++socket_calls;
  {
    std::lock_guard<std::mutex> lock(socket_args_mutex);
    socket_args = {domain, type, protocol};
  }
  ZAMTO_FAULT_RETURN(fault::kSocket, 0);
  return next_definition(&socket)(domain, type, protocol);
}

ZAMTO_STANDIN int connect(int fd, const struct sockaddr *addr, socklen_t len) {
  static const auto real_connect = next_definition(&connect);
  ZAMTO_FAULT_RETURN(fault::kConnect, 0);
  if (!is_built_in_alarm_address(addr, len)) return real_connect(fd, addr, len);
  alarm_addr_len = len;
  if (taking_requests) {
    request_fd = fd;
    return 0;
  }

  const struct sockaddr_un target = redirected_alarm_address();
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

ZAMTO_STANDIN ssize_t send(int fd, const void *buf, size_t len, int flags) {
  static const auto real_send = next_definition(&send);
  ZAMTO_FAULT_RETURN(fault::kSend, 0);
  int expected = fd;
  if (!request_fd.compare_exchange_strong(expected, -1)) return real_send(fd, buf, len, flags);
  {
    std::lock_guard<std::mutex> lock(requests_mutex());
    requests().emplace_back(static_cast<const char *>(buf), len);
  }
  requests_changed().notify_all();
  return static_cast<ssize_t>(len);
}
