// model_env.h - what the timer model, clock-failure and index-heap tests share: a started
// library with one queue in the test's folder, its records, and times as nanosecond counts.
#ifndef ZAMTO_TEST_TIMER_MODEL_ENV_H
#define ZAMTO_TEST_TIMER_MODEL_ENV_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "library_env.h"
#include "zamto_os_api.h"

namespace zamto_test {

constexpr uint32 kModelQueue = ZAMTO_MODULE_IPE;

// Starts the library, points the pipe prefix into dir and creates kModelQueue; false when the
// queue could not be created.
bool start_with_queue(const std::string &dir);
// A message for kModelQueue; its msg_id tells it apart.
zamto_msg_s_type *new_model_msg(uint32 payload_size = 4);
// The ids of the next n records on kModelQueue (fewer when none came within a generous bound),
// each released once read.
std::vector<uint32> receive_ids(size_t n);
// True when no record is waiting on kModelQueue right now.
bool queue_empty();

int64_t ns_of(const struct timespec &t);
struct timespec timespec_of(int64_t ns);
// The real monotonic clock, in nanoseconds.
int64_t real_monotonic_ns();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_MODEL_ENV_H
