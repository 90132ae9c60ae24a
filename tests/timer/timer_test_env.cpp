/*
 * Brings up the library for a timer test and reads expiries back from the queue, polling before
 * each receive so that a timer that never fires gives a failed result after a bounded wait.
 */
#include "timer_test_env.h"

#include <poll.h>

#include "standin.h"

namespace zamto_test {

namespace {
constexpr int kArrivalBoundMs = 30000;
// Slot of kTimerQueue in the descriptor array: id 2 is bit 1, so both must change together.
constexpr int kTimerQueueIndex = 1;
constexpr long kNsPerSec = 1000000000L;

// Waits for a record on the queue's read descriptor for at most timeout_ms.
bool record_waiting(int timeout_ms) {
  struct pollfd fd = {zamto_os_data.msg_queue_rd_fd[kTimerQueueIndex], POLLIN, 0};
  return poll(&fd, 1, timeout_ms) == 1;
}
}  // namespace

std::string alarm_path(const std::string &dir) { return dir + "/alarm_svc"; }

void start_timer_library(const std::string &dir, int debug_level) {
  redirect_alarm_service(alarm_path(dir));
  start_library(dir, debug_level);
  zamto_msg_queue_create(kTimerQueue);
}

zamto_msg_s_type *new_timer_msg() {
  return zamto_msg_alloc(kTimerQueue, kTimerQueue, MSG_TYPE_IPE_RUN_PF, 4, __FILE__, __LINE__);
}

// On false, *msg_id is left unwritten.
bool receive_id(uint32 *msg_id) {
  if (!record_waiting(kArrivalBoundMs)) return false;
  zamto_msg_s_type *msg = zamto_msg_receive(kTimerQueue);
  if (msg == nullptr) return false;
  *msg_id = msg->msg_id;
  zamto_msg_free(msg, __FILE__, __LINE__);
  return true;
}

// The bound applies to each record anew, and the first miss ends the collection.
std::vector<uint32> receive_ids(size_t n) {
  std::vector<uint32> ids;
  uint32 id;
  while (ids.size() < n && receive_id(&id)) ids.push_back(id);
  return ids;
}

bool timer_queue_empty() { return !record_waiting(0); }

struct timespec monotonic_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

struct timespec monotonic_in(long ms) { return shifted(monotonic_now(), ms); }

struct timespec shifted(struct timespec t, long ms) {
  long long ns = static_cast<long long>(t.tv_nsec) + static_cast<long long>(ms) * 1000000LL;
  t.tv_sec += static_cast<time_t>(ns / kNsPerSec);
  ns %= kNsPerSec;
  // Division truncates toward zero, so a negative shift can leave a negative remainder: 100000000
  // ns shifted by -400 ms gives -300000000, which becomes 700000000 with one second borrowed.
  if (ns < 0) {
    ns += kNsPerSec;
    t.tv_sec -= 1;
  }
  t.tv_nsec = static_cast<long>(ns);
  return t;
}

}  // namespace zamto_test
