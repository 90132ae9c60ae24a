// clock_standin.h - the stand-in kit's monotonic clock: readings a test programs for one thread,
// a clock the test moves by hand for every thread, and reads that fail on demand, beside the
// fault arms. Unarmed, every read sees the real clock.
#ifndef ZAMTO_TEST_CLOCK_STANDIN_H
#define ZAMTO_TEST_CLOCK_STANDIN_H

#include <pthread.h>
#include <time.h>

#include <vector>

namespace zamto_test {

// The next reads of CLOCK_MONOTONIC by `thread` return these readings, one each, in order;
// reads by other threads, and reads after the last one, see the clock as it is otherwise.
void program_monotonic(pthread_t thread, const std::vector<struct timespec> &readings);
// From now on every CLOCK_MONOTONIC read, in any thread, returns `now` (until moved again).
void set_monotonic(const struct timespec &now);
// The next `count` CLOCK_MONOTONIC reads fail with `err` (EINVAL, say).
void fail_monotonic_reads(int err, int count);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_CLOCK_STANDIN_H
