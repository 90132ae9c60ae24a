// thread_standins.h - the stand-in kit's thread, join and sleep calls: hooks and records the
// thread and start-up tests arm, beside the fault arms (fault_arms.h) of the thread calls.
#ifndef ZAMTO_TEST_THREAD_STANDINS_H
#define ZAMTO_TEST_THREAD_STANDINS_H

#include <stdint.h>

#include <functional>
#include <vector>

namespace zamto_test {

// Whether the most recent thread creation was given an attribute object.
bool last_create_had_attr();

// Runs `hook` inside the next thread-naming call, before the thread is named.
void on_next_setname(std::function<void()> hook);

struct SleepCall {
  enum Kind { kSeconds, kMicroseconds } kind;
  uint64_t amount;
  bool operator==(const SleepCall &other) const {
    return kind == other.kind && amount == other.amount;
  }
};

// While on, sleep and usleep return at once and are only recorded; usleep then returns
// usleep_result, sleep a nonzero count of seconds left.
void record_sleeps(bool on, int usleep_result = 0);
std::vector<SleepCall> recorded_sleeps();

// Platform joins begun so far, and joins still blocked.
int joins_begun();
int joins_in_progress();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_THREAD_STANDINS_H
