#include "model_standins.h"

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "standin.h"
#include "zamto_os_api.h"

namespace zamto_test {

namespace {

// Nothing here has a destructor: the timer thread may still make a request while the process
// runs its exit handlers.
std::atomic<int> signals{0};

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
std::atomic<int> alarm_fd{-1};  // the socket of the request under way, if any

}  // namespace

int timer_signal_count() { return signals; }

void wake_timer_thread() {
  static const auto real_signal = next_definition(&pthread_cond_signal);
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  real_signal(&zamto_os_data.timer_cond);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
}

std::vector<std::string> wakeup_requests() {
  std::lock_guard<std::mutex> lock(requests_mutex());
  return requests();
}

bool wait_for_wakeup_requests(size_t n) {
  std::unique_lock<std::mutex> lock(requests_mutex());
  return requests_changed().wait_for(lock, std::chrono::seconds(30),
                                     [n] { return requests().size() >= n; });
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int pthread_cond_signal(pthread_cond_t *cond) {
  static const auto real_signal = next_definition(&pthread_cond_signal);
  if (cond == &zamto_os_data.timer_cond) ++signals;
  return real_signal(cond);
}

// A connect to the alarm service succeeds without one; the request is taken at its send.
ZAMTO_STANDIN int connect(int fd, const struct sockaddr *addr, socklen_t len) {
  static const auto real_connect = next_definition(&connect);
  if (!is_built_in_alarm_address(addr, len)) return real_connect(fd, addr, len);
  alarm_fd = fd;
  return 0;
}

ZAMTO_STANDIN ssize_t send(int fd, const void *buf, size_t len, int flags) {
  static const auto real_send = next_definition(&send);
  int expected = fd;
  if (!alarm_fd.compare_exchange_strong(expected, -1)) return real_send(fd, buf, len, flags);
  {
    std::lock_guard<std::mutex> lock(requests_mutex());
    requests().emplace_back(static_cast<const char *>(buf), len);
  }
  requests_changed().notify_all();
  return static_cast<ssize_t>(len);
}
