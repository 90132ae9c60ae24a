// fork_handlers.cpp - a child of fork() finds the library's mutexes free.
//
// fork copies the calling thread only. A mutex that another thread held at that moment (the
// timer thread during an expiry holds the timer mutex, then the queue or the memory mutex) would
// stay held in the child for ever, and its first cancel, send or allocation would hang. So the
// forking thread takes every mutex of the library before the fork, in the lock order, and
// releases them on both sides after it. The child has no timer thread: timer starts there are
// refused.
#include <pthread.h>

#include "internal.h"

namespace {

// In the lock order; the thread-table mutex and the start gate's nest under none of the others.
pthread_mutex_t *const kInLockOrder[] = {
    &zamto_os_data.timer_mutex, &zamto_os_data.msg_queue_mutex, &zamto_os_data.mem_mutex,
    &zamto_os_data.thread_mutex, &zamto::launch_mutex};
constexpr int kMutexCount = sizeof(kInLockOrder) / sizeof(kInLockOrder[0]);

void take_all() {
  for (pthread_mutex_t *mutex : kInLockOrder) pthread_mutex_lock(mutex);
}

void release_all() {
  for (int i = kMutexCount - 1; i >= 0; --i) pthread_mutex_unlock(kInLockOrder[i]);
}

void release_all_in_child() {
  release_all();
  zamto::timer_forked_child();
}

void install_handlers() { (void)pthread_atfork(take_all, release_all, release_all_in_child); }

pthread_once_t installed = PTHREAD_ONCE_INIT;

}  // namespace

// Once every mutex is initialised: a handler may run at any fork from then on.
void zamto::watch_forks() noexcept { (void)pthread_once(&installed, install_handlers); }
