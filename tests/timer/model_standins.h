// model_standins.h - the platform calls the timer model and clock-failure tests take over in
// their own process, beside the kit's clock (clock_standin.h): a count of the signals the
// library gives the timer thread, and the wake-up requests it makes (taken at the socket, so
// that no alarm service is needed).
#ifndef ZAMTO_TEST_TIMER_MODEL_STANDINS_H
#define ZAMTO_TEST_TIMER_MODEL_STANDINS_H

#include <stddef.h>

#include <string>
#include <vector>

namespace zamto_test {

// Calls of pthread_cond_signal on the timer condition variable so far.
int timer_signal_count();
// Wakes the timer thread as a spurious wake-up would, without counting as the library's signal.
void wake_timer_thread();

// The requests written to the alarm service, in order.
std::vector<std::string> wakeup_requests();
// Waits until at least n requests were made; false after a generous bound.
bool wait_for_wakeup_requests(size_t n);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_MODEL_STANDINS_H
