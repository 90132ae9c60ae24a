// model_standins.h - what the timer model and clock-failure tests take over in their own
// process beside the kit's clock and alarm stand-ins: the signals the library gives the timer
// thread, counted.
#ifndef ZAMTO_TEST_TIMER_MODEL_STANDINS_H
#define ZAMTO_TEST_TIMER_MODEL_STANDINS_H

namespace zamto_test {

// Calls of pthread_cond_signal on the timer condition variable so far.
int timer_signal_count();
// Wakes the timer thread as a spurious wake-up would, without counting as the library's signal.
void wake_timer_thread();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TIMER_MODEL_STANDINS_H
