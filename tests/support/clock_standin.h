// clock_standin.h - the stand-in kit's clocks: readings a test programs for one thread, clocks the
// test sets by hand for every thread, and the time of day, beside the fault arms (fault_arms.h) of
// clock_gettime, which make a clock fail once or keep failing. Unset, every read sees the real
// clock.
#ifndef ZAMTO_TEST_CLOCK_STANDIN_H
#define ZAMTO_TEST_CLOCK_STANDIN_H

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <vector>

namespace zamto_test {

// The next reads of CLOCK_MONOTONIC by `thread` return these readings, one each, in order;
// reads by other threads, and reads after the last one, see the clock as it is otherwise.
void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings);
// From now on every read of `clock`, in any thread, returns `now` (until set again or unset).
void set_clock(clockid_t clock, const struct timespec &now);
void unset_clock(clockid_t clock);
// From now on every gettimeofday returns `now`.
void set_time_of_day(const struct timeval &now);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_CLOCK_STANDIN_H
