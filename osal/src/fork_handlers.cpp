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
#include "trace_tap.h"

namespace {

using zamto::launch_mutex;
using zamto::memory_mutex;
using zamto::queue_mutex;
using zamto::thread_table_mutex;
using zamto::timer_mutex;

// In the lock order; the thread-table mutex and the start gate's nest under none of the others.
void take_all() ZAMTO_ACQUIRE(timer_mutex, queue_mutex, memory_mutex, thread_table_mutex,
                              launch_mutex) {
  timer_mutex.lock();
  queue_mutex.lock();
  memory_mutex.lock();
  thread_table_mutex.lock();
  launch_mutex.lock();
}

void release_all() ZAMTO_RELEASE(timer_mutex, queue_mutex, memory_mutex, thread_table_mutex,
                                 launch_mutex) {
  launch_mutex.unlock();
  thread_table_mutex.unlock();
  memory_mutex.unlock();
  queue_mutex.unlock();
  timer_mutex.unlock();
}

void release_all_in_child() ZAMTO_RELEASE(timer_mutex, queue_mutex, memory_mutex,
                                          thread_table_mutex, launch_mutex) {
  release_all();
  zamto::timer_forked_child();
  zamto::trace_forked_child();
}

void install_handlers() { (void)pthread_atfork(take_all, release_all, release_all_in_child); }

pthread_once_t installed = PTHREAD_ONCE_INIT;

}  // namespace

// Once every mutex is initialised: a handler may run at any fork from then on.
void zamto::watch_forks() noexcept { (void)pthread_once(&installed, install_handlers); }
