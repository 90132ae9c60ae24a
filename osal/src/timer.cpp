// timer.cpp - one-shot timers whose expiry arrives as an ordinary message in a queue.
//
// Pending timers form one singly linked list sorted by expiry on the monotonic clock, equal
// expiries in start order, guarded by the timer mutex. One detached thread holds that mutex
// except inside its condition waits: it fires every due head in turn and otherwise sleeps until
// the head's expiry, after asking the alarm service to wake the device by then. Only a start
// that makes a new head signals it; everything else is seen when its wait ends.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "internal.h"
#include "timer_index.h"
#include "trace_tap.h"

namespace {

constexpr long kNsPerSec = 1000000000L;
constexpr long kNsPerMs = 1000000L;
constexpr int64 kMaxWakeupMs = INT32_MAX;  // the most a wake-up request can carry

// Milliseconds from now until expiry (expiry later than now), to the nearest millisecond with
// halves up. Timers further ahead than a request can carry ask for the largest one; the timed
// wait still ends at the real deadline.
int32 wakeup_interval_ms(const struct timespec &expiry, const struct timespec &now) {
  const int64 seconds = static_cast<int64>(expiry.tv_sec) - static_cast<int64>(now.tv_sec);
  if (seconds > kMaxWakeupMs / 1000 + 1) return static_cast<int32>(kMaxWakeupMs);
  // The division truncates toward zero, also for a negative nanosecond difference.
  const int64 ms = seconds * 1000 + (expiry.tv_nsec + kNsPerMs / 2 - now.tv_nsec) / kNsPerMs;
  return static_cast<int32>(ms < kMaxWakeupMs ? ms : kMaxWakeupMs);
}

// Finds each node's place in the pending list quickly; guarded by the timer mutex.
zamto::TimerIndex pending_index ZAMTO_GUARDED_BY(zamto::timer_mutex);

// Set in the child of a fork: the child has the list but not the thread, which fork does not
// copy, so a timer started there could never fire. A start-up in the child clears it.
bool thread_left_behind = false;

// Reads the monotonic clock; logs and returns false when the platform cannot.
bool monotonic_now(struct timespec *now, const char *func) {
  if (clock_gettime(CLOCK_MONOTONIC, now) == 0) return true;
  ZLOG_ERROR("OS API: %s clock_gettime failed with error %d\n", func, errno);
  return false;
}

// Logs under the start's name, `func`.
zamto_timer_s_type *start_at(const char *func, const struct timespec &expiry, uint32 queue_id,
                             zamto_msg_s_type *msg) {
  if (thread_left_behind) {
    ZLOG_ERROR("OS API: %s timer thread does not run in this forked process, timer not "
               "started\n",
               func);
    return nullptr;
  }
  auto *node = static_cast<zamto_timer_s_type *>(
      zamto_malloc(sizeof(zamto_timer_s_type), __FILE__, __LINE__));
  if (node == nullptr) return nullptr;
  memset(node, 0, sizeof(*node));
  node->expiry = expiry;
  node->queue_id = queue_id;
  node->msg = msg;
  node->next = nullptr;
  zamto::trace_timer(ZAMTO_TRACE_TIMER_START, node);

  zamto::MutexLock lock(zamto::timer_mutex);
  // Only a new head changes what the timer thread waits for.
  if (pending_index.insert(zamto_os_data.timer_list, node))
    pthread_cond_signal(&zamto_os_data.timer_cond);
  return node;
}

// Takes the head off the list, releases the node and sends its message. Timer mutex held. The
// node goes before the send, so a module that has received the expiry never finds it in its
// leak report; the message goes out as every other does, its lines in the send's order.
void fire_head() ZAMTO_REQUIRES(zamto::timer_mutex) {
  zamto_timer_s_type *head = pending_index.pop_head(zamto_os_data.timer_list);
  const uint32 queue_id = head->queue_id;
  zamto_msg_s_type *msg = head->msg;
  zamto::trace_timer(ZAMTO_TRACE_TIMER_EXPIRY, head);
  zamto_free(head, __FILE__, __LINE__);
  // The send reports its own failures and releases the message whatever happens.
  (void)zamto_msg_send(queue_id, msg);
}

void log_wait_error(int result) {
  if (result != 0 && result != ETIMEDOUT)
    ZLOG_ERROR("OS API: %s pthread_cond_timedwait returns error %d\n",
               "zamto_timer_thread_start_routine", result);
}

// Without a clock reading no wake-up interval can be computed and no head judged due; the
// condition wait still keeps time. Wait for the head's deadline without a wake-up request; when
// the wait says that deadline has passed, the head is due. Either way the list stays whole,
// and a clock that keeps failing cannot make the thread spin.
void wait_without_clock() ZAMTO_REQUIRES(zamto::timer_mutex) {
  const struct timespec deadline = zamto_os_data.timer_list->expiry;
  const int result =
      pthread_cond_timedwait(&zamto_os_data.timer_cond, zamto::timer_mutex.native(), &deadline);
  log_wait_error(result);
  if (result == ETIMEDOUT && zamto_os_data.timer_list != nullptr &&
      !zamto::timespec_before(deadline, zamto_os_data.timer_list->expiry))
    fire_head();
}

void *zamto_timer_thread_start_routine(void *) {
  zamto::timer_mutex.lock();
  for (;;) {
    if (zamto_os_data.timer_list == nullptr) {
      pthread_cond_wait(&zamto_os_data.timer_cond, zamto::timer_mutex.native());
      continue;
    }
    struct timespec now;
    if (!monotonic_now(&now, __func__)) {
      wait_without_clock();
      continue;
    }
    if (!zamto::timespec_before(now, zamto_os_data.timer_list->expiry)) {
      fire_head();
      continue;
    }
    // The head may be cancelled or replaced while the mutex is released: keep its deadline.
    const struct timespec deadline = zamto_os_data.timer_list->expiry;
    (void)alarm_request_wakeup_interval(wakeup_interval_ms(deadline, now));
    log_wait_error(
        pthread_cond_timedwait(&zamto_os_data.timer_cond, zamto::timer_mutex.native(), &deadline));
  }
}

// The steps of start-up, each only after the ones before it succeeded.
int32 start_timer_service() {
  int32 result = pthread_mutex_init(&zamto_os_data.timer_mutex, nullptr);
  if (result != 0) return result;

  pthread_condattr_t attr;
  result = pthread_condattr_init(&attr);
  if (result != 0) return result;
  result = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (result == 0) result = pthread_cond_init(&zamto_os_data.timer_cond, &attr);
  const int32 destroyed = pthread_condattr_destroy(&attr);
  if (result != 0) return result;
  if (destroyed != 0) return destroyed;

  result = pthread_create(&zamto_os_data.timer_thread_id, nullptr,
                          zamto_timer_thread_start_routine, nullptr);
  if (result != 0) return result;
  return pthread_detach(zamto_os_data.timer_thread_id);
}

}  // namespace

void zamto::timer_forked_child() noexcept { thread_left_behind = true; }

extern "C" ZAMTO_API int32 zamto_timer_module_init(void) ZAMTO_BEFORE_THREADS {
  zamto_os_data.timer_list = nullptr;
  pending_index.reset();
  thread_left_behind = false;
  const int32 result = start_timer_service();
  ZLOG_DEBUG3("OS API: %s returned %d\n", __func__, result);
  return result;
}

extern "C" ZAMTO_API zamto_timer_s_type *zamto_timer_start(uint32 msec, uint32 queue_id,
                                                           zamto_msg_s_type *msg) {
  // Without the time now there is no expiry: the message stays with the caller.
  struct timespec now;
  if (!monotonic_now(&now, __func__)) return nullptr;
  struct timespec expiry;
  expiry.tv_sec = now.tv_sec + static_cast<time_t>(msec / 1000);
  expiry.tv_nsec = now.tv_nsec + static_cast<long>(msec % 1000) * kNsPerMs;
  // Both parts are below one second, so one carry is always enough.
  if (expiry.tv_nsec >= kNsPerSec) {
    expiry.tv_sec += 1;
    expiry.tv_nsec -= kNsPerSec;
  }
  ZLOG_DEBUG("OS API: %s msec = %d, CURTIME %d %d TIMER %d %d, msg id = %d\n", __func__,
             static_cast<int>(msec), static_cast<int>(now.tv_sec), static_cast<int>(now.tv_nsec),
             static_cast<int>(expiry.tv_sec), static_cast<int>(expiry.tv_nsec),
             static_cast<int>(msg->msg_id));
  return start_at(__func__, expiry, queue_id, msg);
}

extern "C" ZAMTO_API zamto_timer_s_type *zamto_abs_timer_start(const struct timespec *expiry,
                                                               uint32 queue_id,
                                                               zamto_msg_s_type *msg) {
  // The timed wait refuses such a deadline, so the timer thread would spin on it forever.
  if (expiry->tv_nsec < 0 || expiry->tv_nsec >= kNsPerSec) {
    ZLOG_ERROR("OS API: %s expiry nanoseconds %ld out of range, timer not started\n", __func__,
               static_cast<long>(expiry->tv_nsec));
    return nullptr;
  }
  return start_at(__func__, *expiry, queue_id, msg);
}

extern "C" ZAMTO_API int32 zamto_timer_cancel(zamto_timer_s_type *handle) {
  // Never signals: a wait for a cancelled head simply ends at its deadline and decides afresh.
  zamto::MutexLock lock(zamto::timer_mutex);
  if (!pending_index.remove(zamto_os_data.timer_list, handle)) {
    ZLOG_ERROR("OS API: %s: timer not found\n", __func__);
    return 0;
  }
  ZLOG_DEBUG("OS API: %s, msg id = %d\n", __func__, static_cast<int>(handle->msg->msg_id));
  zamto::trace_timer(ZAMTO_TRACE_TIMER_CANCEL, handle);
  zamto_msg_free(handle->msg, __FILE__, __LINE__);
  zamto_free(handle, __FILE__, __LINE__);
  return 0;
}

// Modules hold timer nodes as handles: pin the layout.
static_assert(offsetof(zamto_timer_s_type, queue_id) == sizeof(struct timespec), "");
