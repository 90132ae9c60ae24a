// init.cpp - library start-up and the shared OS state record.
#include <stddef.h>

#include "internal.h"
#include "zamto_platform.h"

// Zero-filled at load; each area's init step sets up its own region.
zamto_os_data_s_type zamto_os_data;

// The record is read directly by modules: pin its regions and their order. The platform's
// types (mutex, condition variable, thread id) differ in size and alignment between ABIs, so
// each region must start exactly where a C compiler puts the next member: right after the one
// before it, moved up only to its own alignment.
namespace {

constexpr size_t aligned_up(size_t offset, size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

}  // namespace

#define ZAMTO_OS_DATA_FOLLOWS(before, field)                                              \
  static_assert(offsetof(zamto_os_data_s_type, field) ==                                  \
                    aligned_up(offsetof(zamto_os_data_s_type, before) +                   \
                                   sizeof(zamto_os_data_s_type::before),                  \
                               alignof(decltype(zamto_os_data_s_type::field))),           \
                #field " follows " #before)

static_assert(offsetof(zamto_os_data_s_type, thread_mutex) == 0, "thread mutex first");
ZAMTO_OS_DATA_FOLLOWS(thread_mutex, thread_table);
ZAMTO_OS_DATA_FOLLOWS(thread_table, timer_list);
ZAMTO_OS_DATA_FOLLOWS(timer_list, timer_mutex);
ZAMTO_OS_DATA_FOLLOWS(timer_mutex, timer_cond);
ZAMTO_OS_DATA_FOLLOWS(timer_cond, timer_thread_id);
ZAMTO_OS_DATA_FOLLOWS(timer_thread_id, mem_tracking_off);
ZAMTO_OS_DATA_FOLLOWS(mem_tracking_off, mem_mutex);
ZAMTO_OS_DATA_FOLLOWS(mem_mutex, mem_table);
ZAMTO_OS_DATA_FOLLOWS(mem_table, msg_queue_mutex);
ZAMTO_OS_DATA_FOLLOWS(msg_queue_mutex, msg_queue_rd_fd);
ZAMTO_OS_DATA_FOLLOWS(msg_queue_rd_fd, msg_queue_wr_fd);
static_assert(sizeof(zamto_os_data_s_type::msg_queue_rd_fd) ==
                  ZAMTO_MSG_QUEUE_COUNT * sizeof(int32), "two arrays, not pairs");
#undef ZAMTO_OS_DATA_FOLLOWS

extern "C" ZAMTO_API int32 zamto_common_init(void) {
  // Configuration first: it sets the debug level that gates every later step's log lines.
  // Each step reports its own failures; start-up goes on regardless. The trace tap logs
  // nothing and changes nothing the steps do.
  zamto_platform_trace_open();
  (void)zamto_conf_init();
  (void)zamto_mem_module_init();
  (void)zamto_msg_queue_module_init();
  (void)zamto_timer_module_init();
  (void)zamto_thread_module_init();
  zamto::watch_forks();
  return 0;
}
