#include "model_standins.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "standin.h"
#include "zamto_os_api.h"

namespace zamto_test {

namespace {

constexpr char kAlarmPath[] = "/dev/socket/location/mq/alarm_svc";

// Nothing here has a destructor: the timer thread may still read the clock or make a request
// while the process runs its exit handlers.
std::mutex clock_mutex;
bool clock_set = false;
struct timespec clock_now;
std::atomic<int> clock_failures{0};
std::atomic<int> clock_err{0};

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

bool is_alarm_address(const struct sockaddr *addr, socklen_t len) {
  if (addr == nullptr || addr->sa_family != AF_UNIX) return false;
  const auto *un = reinterpret_cast<const struct sockaddr_un *>(addr);
  const size_t path_len = len - offsetof(struct sockaddr_un, sun_path);
  return len > offsetof(struct sockaddr_un, sun_path) && path_len == strlen(kAlarmPath) &&
         memcmp(un->sun_path, kAlarmPath, path_len) == 0;
}

}  // namespace

void set_monotonic(const struct timespec &now) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  clock_set = true;
  clock_now = now;
}

void fail_monotonic_reads(int err, int count) {
  clock_err = err;
  clock_failures = count;
}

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

ZAMTO_STANDIN int clock_gettime(clockid_t clock, struct timespec *ts) {
  static const auto real_clock_gettime = next_definition(&clock_gettime);
  if (clock == CLOCK_MONOTONIC) {
    int left = clock_failures.load();
    while (left > 0 && !clock_failures.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
      errno = clock_err;
      return -1;
    }
    std::lock_guard<std::mutex> lock(clock_mutex);
    if (clock_set) {
      *ts = clock_now;
      return 0;
    }
  }
  return real_clock_gettime(clock, ts);
}

ZAMTO_STANDIN int pthread_cond_signal(pthread_cond_t *cond) {
  static const auto real_signal = next_definition(&pthread_cond_signal);
  if (cond == &zamto_os_data.timer_cond) ++signals;
  return real_signal(cond);
}

// A connect to the alarm service succeeds without one; the request is taken at its send.
ZAMTO_STANDIN int connect(int fd, const struct sockaddr *addr, socklen_t len) {
  static const auto real_connect = next_definition(&connect);
  if (!is_alarm_address(addr, len)) return real_connect(fd, addr, len);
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
