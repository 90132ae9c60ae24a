/*
 * Takes over pthread_cond_signal for the process, counts the calls made on the timer condition and
 * passes each call on to the real function.
 */
#include "model_standins.h"

#include <pthread.h>

#include <atomic>

#include "standin.h"
#include "zamto_os_api.h"

namespace zamto_test {

namespace {

std::atomic<int> signals{0};

}  // namespace

int timer_signal_count() { return signals; }

void wake_timer_thread() {
  static const auto real_signal = next_definition(&pthread_cond_signal);
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  real_signal(&zamto_os_data.timer_cond);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
}

}  // namespace zamto_test

using namespace zamto_test;

ZAMTO_STANDIN int pthread_cond_signal(pthread_cond_t *cond) {
  static const auto real_signal = next_definition(&pthread_cond_signal);
  if (cond == &zamto_os_data.timer_cond) ++signals;
  return real_signal(cond);
}
