/*
 * Gives the timer tests a started library with one queue, and short ways to make, await and
 * identify its messages. Polling the queue's read descriptor tells whether a record waits without
 * consuming it, which serves both the bounded receive and the check for emptiness. Times are
 * converted to and from one nanosecond count.
 */
#include "model_env.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "standin.h"

namespace zamto_test {

namespace {
constexpr int kModelQueueIndex = 1;
constexpr int kArrivalBoundMs = 30000;
constexpr int64_t kNsPerSec = 1000000000;

bool record_waiting(int timeout_ms) {
  struct pollfd fd = {zamto_os_data.msg_queue_rd_fd[kModelQueueIndex], POLLIN, 0};
  return poll(&fd, 1, timeout_ms) == 1;
}
}  // namespace

bool start_with_queue(const std::string &dir) {
  start_library(dir);
  return zamto_msg_queue_create(kModelQueue) == 0;
}

zamto_msg_s_type *new_model_msg(uint32 payload_size) {
  return zamto_msg_alloc(kModelQueue, kModelQueue, MSG_TYPE_IPE_RUN_PF, payload_size, __FILE__,
                         __LINE__);
}

std::vector<uint32> receive_ids(size_t n) {
  std::vector<uint32> ids;
  // Polling first bounds the wait for each record to 30 s, so a missing one gives a short result.
  while (ids.size() < n && record_waiting(kArrivalBoundMs)) {
    zamto_msg_s_type *msg = zamto_msg_receive(kModelQueue);
    if (msg == nullptr) break;
    ids.push_back(msg->msg_id);
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  return ids;
}

bool queue_empty() { return !record_waiting(0); }

int64_t ns_of(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * kNsPerSec + t.tv_nsec;
}

// For counts from zero up, since the remainder takes the sign of ns: 1500000000 becomes 1 s and
// 500000000 ns.
struct timespec timespec_of(int64_t ns) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ns / kNsPerSec);
  t.tv_nsec = static_cast<long>(ns % kNsPerSec);
  return t;
}

int64_t real_monotonic_ns() {
  // Past the test's own stand-in for clock_gettime, which may be moving or failing the clock.
  static const auto real_clock_gettime = next_definition(&clock_gettime);
  struct timespec t;
  real_clock_gettime(CLOCK_MONOTONIC, &t);
  return ns_of(t);
}

}  // namespace zamto_test
