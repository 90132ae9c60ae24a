// thread.cpp - the registry of named threads: reserve, start, exit, wait, stack check, sleep.
//
// An entry's address is its thread's handle. in_use and detach_on_exit are read and written only
// under the thread-table mutex, so that an exit and a wait decide between them which of the two
// reclaims the thread: the waiter joins it, or it detaches itself. A wait joins only a thread that
// is still owed a join and that no other wait has claimed, so no handle, however stale, makes the
// library join a thread twice or join an id that is not a thread's.
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"
#include "trace_tap.h"

namespace {

using zamto::kEinval;
using zamto::thread_table_mutex;

constexpr uint32 kStackSizeRequested = 1;
// The longest sleep that one microsecond sleep can take: its count must fit in 32 bits.
constexpr uint64 kLongestMicrosecondSleepMs = 4294967;
constexpr uint64 kMostSleepSeconds = 4294967295u;

ptrdiff_t index_of(const zamto_thread_s_type *entry) { return entry - zamto_os_data.thread_table; }

zamto_thread_s_type *lowest_free_entry() ZAMTO_REQUIRES(thread_table_mutex) {
  for (zamto_thread_s_type &entry : zamto_os_data.thread_table)
    if (entry.in_use == 0) return &entry;
  return nullptr;
}

// What a started thread runs before its routine. The new thread waits until the starting thread
// has named it: until then its id must stay valid, and a thread that ran ahead could end and
// detach itself first, leaving the naming call a dead id (or a reused one of another thread).
struct Launch {
  void *(*routine)(void *);
  void *arg;
  bool named;  // under launch_mutex
};
// One per entry: an entry has at most one starting thread, and its thread passes the gate
// before it can free the entry.
Launch launches[ZAMTO_THREAD_TABLE_SIZE];
using zamto::launch_mutex;
pthread_cond_t launch_named = PTHREAD_COND_INITIALIZER;

// Who reclaims an entry's thread; under the thread-table mutex. The entry cannot say it: a
// reservation keeps the ended thread's id, and a thread that returns without exiting keeps its
// entry in use.
struct Occupant {
  bool joinable;     // started, and neither detached nor joined yet
  bool claimed;      // a wait is joining it
  uint32 starts;     // tells a wait whether the entry was started again while it joined
};
Occupant occupants[ZAMTO_THREAD_TABLE_SIZE] ZAMTO_GUARDED_BY(thread_table_mutex);

// The entry the calling thread was started on; null on threads the registry did not start.
// The stack check goes by this rather than by comparing thread ids: the platform reuses the id
// of an ended thread, and an entry still holding it would be taken for the caller's own.
thread_local zamto_thread_s_type *own_entry = nullptr;

void *run_registered_thread(void *param) {
  auto *entry = static_cast<zamto_thread_s_type *>(param);
  Launch &launch = launches[index_of(entry)];
  {
    zamto::MutexLock lock(launch_mutex);
    while (!launch.named) pthread_cond_wait(&launch_named, launch_mutex.native());
    launch.named = false;
  }
  own_entry = entry;
  zamto::trace_thread(ZAMTO_TRACE_THREAD_START, entry);
  return launch.routine(launch.arg);
}

void open_launch_gate(const zamto_thread_s_type *entry) {
  zamto::MutexLock lock(launch_mutex);
  launches[index_of(entry)].named = true;
  pthread_cond_broadcast(&launch_named);
}

// A new thread on the entry, owed a join; before its routine runs, so before it can exit.
void mark_started(const zamto_thread_s_type *entry) {
  zamto::MutexLock lock(thread_table_mutex);
  Occupant &occupant = occupants[index_of(entry)];
  occupant.joinable = true;
  occupant.claimed = false;
  ++occupant.starts;
}

// The attribute object a start needs for a requested stack size, destroyed on every way out.
class StackAttr {
 public:
  StackAttr() = default;
  ~StackAttr() {
    if (made_) (void)pthread_attr_destroy(&attr_);
  }
  StackAttr(const StackAttr &) = delete;
  StackAttr &operator=(const StackAttr &) = delete;

  // 0, or the error of the failing call, logged under `func`.
  int make(const char *func, uint32 stack_size) {
    int err = pthread_attr_init(&attr_);
    if (err != 0) {
      ZLOG_ERROR("OS API:%s, pthread_attr_init returned error = %d\n", func, err);
      return err;
    }
    made_ = true;
    err = pthread_attr_setstacksize(&attr_, stack_size);
    if (err != 0)
      ZLOG_ERROR("OS API:%s, pthread_attr_setstacksize for stack_size = %zu returned error = %d\n",
                 func, static_cast<size_t>(stack_size), err);
    return err;
  }
  // Null until made: the platform's defaults.
  const pthread_attr_t *get() const { return made_ ? &attr_ : nullptr; }

 private:
  pthread_attr_t attr_;
  bool made_ = false;
};

// A start that failed gives the entry back, with the block that belonged to it.
int32 fail_start(zamto_thread_s_type *entry, int err) {
  if (entry->owned_block != nullptr) {
    (void)zamto_free(entry->owned_block, __FILE__, __LINE__);
    entry->owned_block = nullptr;
  }
  zamto::MutexLock lock(thread_table_mutex);
  entry->in_use = 0;
  return err;
}

}  // namespace

pthread_mutex_t zamto::launch_gate_mutex = PTHREAD_MUTEX_INITIALIZER;

extern "C" ZAMTO_API int32 zamto_thread_module_init(void) ZAMTO_BEFORE_THREADS {
  (void)pthread_mutex_init(&zamto_os_data.thread_mutex, nullptr);
  memset(zamto_os_data.thread_table, 0, sizeof(zamto_os_data.thread_table));
  memset(occupants, 0, sizeof(occupants));
  return 0;
}

extern "C" ZAMTO_API zamto_thread_s_type *zamto_thread_create(uint32 stack_size_flag,
                                                              uint32 stack_size,
                                                              const char *name) {
  ZLOG_DEBUG("%s:%d\n", __func__, __LINE__);
  {
    zamto::MutexLock lock(thread_table_mutex);
    zamto_thread_s_type *entry = lowest_free_entry();
    if (entry != nullptr) {
      const char *given = name != nullptr ? name : "unknown";
      entry->name[0] = '\0';
      ZAMTO_COPY_STR(entry->name, given);
      entry->detach_on_exit = 1;
      entry->in_use = 1;
      entry->stack_limit = 0;
      entry->stack_start = 0;
      entry->owned_block = nullptr;
      entry->stack_size = stack_size_flag == kStackSizeRequested ? stack_size : 0;
      ZLOG_WARN("OS API: %s thread %s created on index = %d\n", __func__, entry->name,
                static_cast<int>(index_of(entry)));
      return entry;
    }
  }
  ZLOG_ERROR("OS API: %s, number of threads exceeds %d\n", __func__, ZAMTO_THREAD_TABLE_SIZE);
  return nullptr;
}

extern "C" ZAMTO_API int32 zamto_thread_start(zamto_thread_s_type *handle,
                                             void *(*start_routine)(void *), void *arg) {
  ZLOG_DEBUG3("%s:%d]\n", __func__, __LINE__);
  // Only a requested stack size needs an attribute object; otherwise the platform's defaults.
  StackAttr attr;
  if (handle->stack_size != 0) {
    const int err = attr.make(__func__, handle->stack_size);
    if (err != 0) return fail_start(handle, err);
  }

  Launch &launch = launches[index_of(handle)];
  launch.routine = start_routine;
  launch.arg = arg;
  const int err = pthread_create(&handle->thread_id, attr.get(), run_registered_thread, handle);
  if (err != 0) {
    ZLOG_ERROR("OS API: %s, pthread_create returned error = %d\n", __func__, err);
    return fail_start(handle, err);
  }

  // The platform may keep fewer characters of a name than the entry does; the thread then
  // runs under its inherited name, and only the log says so.
  const int named = pthread_setname_np(handle->thread_id, handle->name);
  ZLOG_DEBUG("OS API: %s, setname_np for name %s returned %d \n", __func__, handle->name, named);
  mark_started(handle);
  open_launch_gate(handle);
  return 0;
}

extern "C" ZAMTO_API void zamto_thread_exit(zamto_thread_s_type *handle, void *retval) {
  ZLOG_DEBUG3("OS API: thread exit for thread_index = %td\n", index_of(handle));
  zamto::trace_thread(ZAMTO_TRACE_THREAD_EXIT, handle);
  pthread_t self;
  bool detach;
  {
    zamto::MutexLock lock(thread_table_mutex);
    self = handle->thread_id;
    detach = handle->detach_on_exit == 1;
    handle->in_use = 0;
    if (detach) occupants[index_of(handle)].joinable = false;
  }
  // Nobody waits, and nobody will: a wait from now on finds the entry free.
  if (detach) (void)pthread_detach(self);
  pthread_exit(retval);
}

extern "C" ZAMTO_API int32 zamto_thread_wait_for_exit(zamto_thread_s_type *handle,
                                                     void **retval) {
  ZLOG_DEBUG3("OS API: %s thread_index = %td\n", __func__, index_of(handle));
  Occupant &occupant = occupants[index_of(handle)];
  pthread_t thread;
  uint32 starts;
  {
    zamto::MutexLock lock(thread_table_mutex);
    if (handle->in_use == 0) return kEinval;
    // No thread was started here, it has been collected, or another wait is joining it.
    if (!occupant.joinable || occupant.claimed) return kEinval;
    // From here the thread stays joinable when it ends. Its id is taken now: once it has ended
    // the entry may be reserved and started again.
    occupant.claimed = true;
    handle->detach_on_exit = 0;
    thread = handle->thread_id;
    starts = occupant.starts;
  }
  const int32 result = pthread_join(thread, retval);
  zamto::MutexLock lock(thread_table_mutex);
  if (occupant.starts == starts) occupant = Occupant{false, false, starts};
  return result;
}

extern "C" ZAMTO_API void zamto_thread_check_stack(void) {
  const zamto_thread_s_type *entry = own_entry;
  if (entry == nullptr || !zamto::log_enabled(zamto::kGateDebugFew)) return;
  {
    // The entry may have been cleared or given to another thread since this one started.
    zamto::MutexLock lock(thread_table_mutex);
    if (entry->in_use == 0 || pthread_equal(entry->thread_id, pthread_self()) == 0) return;
  }
  volatile char here = 0;
  const uintptr_t current = reinterpret_cast<uintptr_t>(&here);
  const uintptr_t start = entry->stack_start;
  const uintptr_t limit = entry->stack_limit;
  const bool grows_down = start > limit;
  const uintptr_t depth = grows_down ? start - current : current - start;
  const uintptr_t headroom = grows_down ? current - limit : limit - current;
  ZLOG_DEBUG3("Current stack 0x%lx, Depth %lu bytes, Headroom %lu bytes\n",
              static_cast<unsigned long>(current), static_cast<unsigned long>(depth),
              static_cast<unsigned long>(headroom));
}

extern "C" ZAMTO_API int32 zamto_thread_sleep_msecs(uint64 msecs) {
  const uint64 seconds = msecs / 1000;
  const uint64 rest = msecs % 1000;
  ZLOG_DEBUG("OS API: thread sleep for = %u sec, %d ms\n", static_cast<unsigned>(seconds),
             static_cast<int>(rest));
  if (msecs <= kLongestMicrosecondSleepMs) return usleep(static_cast<useconds_t>(msecs * 1000));
  (void)sleep(static_cast<unsigned>(seconds < kMostSleepSeconds ? seconds : kMostSleepSeconds));
  return usleep(static_cast<useconds_t>(rest * 1000));
}

// Modules read thread-table entries directly: pin the layout.
static_assert(offsetof(zamto_thread_s_type, thread_id) == sizeof(pthread_t), "");
static_assert(offsetof(zamto_thread_s_type, name) == 2 * sizeof(pthread_t), "");
static_assert(offsetof(zamto_thread_s_type, stack_size) ==
                  2 * sizeof(pthread_t) + ZAMTO_THREAD_NAME_LEN, "");
