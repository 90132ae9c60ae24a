// timer_test_env.h - what the timer tests share: a started library whose queue pipes and alarm
// service live in the test's own folder, messages to start timers with, and leak probes.
#ifndef ZAMTO_TEST_TIMER_TEST_ENV_H
#define ZAMTO_TEST_TIMER_TEST_ENV_H

#include <time.h>

#include <string>
#include <vector>

#include "library_env.h"
#include "zamto_os_api.h"

namespace zamto_test {

// The queue the tests create and receive on, and one that no test creates.
constexpr uint32 kTimerQueue = ZAMTO_MODULE_IPE;
constexpr uint32 kUncreatedQueue = ZAMTO_MODULE_SDP;

// Starts the library at `debug_level`, points the pipe prefix into dir, creates kTimerQueue and
// sends the alarm requests to dir's alarm_path().
void start_timer_library(const std::string &dir, int debug_level = 2);
std::string alarm_path(const std::string &dir);

// A message for kTimerQueue; its msg_id tells it apart.
zamto_msg_s_type *new_timer_msg();
// Receives the next record on kTimerQueue, stores its msg_id and releases it; false when none
// came within a generous bound.
bool receive_id(uint32 *msg_id);
// The ids of the next n records, in arrival order (fewer when the bound ran out).
std::vector<uint32> receive_ids(size_t n);
// True when no record is waiting on kTimerQueue right now.
bool timer_queue_empty();

struct timespec monotonic_now();
// t + ms (ms may be negative), normalised.
struct timespec shifted(struct timespec t, long ms);
// now + ms.
struct timespec monotonic_in(long ms);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_TEST_ENV_H
