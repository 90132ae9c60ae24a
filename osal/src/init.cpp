// init.cpp - library start-up and the shared OS state record.
#include <stddef.h>

#include "internal.h"

// Zero-filled at load; each area's init step sets up its own region.
zamto_os_data_s_type zamto_os_data;

// The record is read directly by modules: pin its region order.
static_assert(offsetof(zamto_os_data_s_type, thread_mutex) == 0, "thread mutex first");
static_assert(offsetof(zamto_os_data_s_type, thread_table) >= sizeof(pthread_mutex_t), "");
static_assert(offsetof(zamto_os_data_s_type, timer_list) >=
                  offsetof(zamto_os_data_s_type, thread_table) +
                      ZAMTO_THREAD_TABLE_SIZE * sizeof(zamto_thread_s_type), "");
static_assert(offsetof(zamto_os_data_s_type, timer_mutex) ==
                  offsetof(zamto_os_data_s_type, timer_list) + sizeof(void *), "");
static_assert(offsetof(zamto_os_data_s_type, timer_cond) ==
                  offsetof(zamto_os_data_s_type, timer_mutex) + sizeof(pthread_mutex_t), "");
static_assert(offsetof(zamto_os_data_s_type, timer_thread_id) ==
                  offsetof(zamto_os_data_s_type, timer_cond) + sizeof(pthread_cond_t), "");
static_assert(offsetof(zamto_os_data_s_type, mem_tracking_off) ==
                  offsetof(zamto_os_data_s_type, timer_thread_id) + sizeof(pthread_t), "");
static_assert(offsetof(zamto_os_data_s_type, mem_mutex) >
                  offsetof(zamto_os_data_s_type, mem_tracking_off), "");
static_assert(offsetof(zamto_os_data_s_type, mem_table) ==
                  offsetof(zamto_os_data_s_type, mem_mutex) + sizeof(pthread_mutex_t), "");
static_assert(offsetof(zamto_os_data_s_type, msg_queue_mutex) ==
                  offsetof(zamto_os_data_s_type, mem_table) +
                      ZAMTO_MEM_TABLE_SIZE * sizeof(zamto_mem_entry_s_type), "");
static_assert(offsetof(zamto_os_data_s_type, msg_queue_rd_fd) ==
                  offsetof(zamto_os_data_s_type, msg_queue_mutex) + sizeof(pthread_mutex_t), "");
static_assert(offsetof(zamto_os_data_s_type, msg_queue_wr_fd) ==
                  offsetof(zamto_os_data_s_type, msg_queue_rd_fd) +
                      ZAMTO_MSG_QUEUE_COUNT * sizeof(int32), "two arrays, not pairs");

// The message header is also the pipe's wire format.
static_assert(sizeof(zamto_msg_s_type) == ZAMTO_MSG_HDR_SIZE, "32-byte message header");
static_assert(offsetof(zamto_msg_s_type, payload_size) == 4, "");
static_assert(offsetof(zamto_msg_s_type, msg_id) == 8, "");
static_assert(offsetof(zamto_msg_s_type, src) == 12, "");
static_assert(offsetof(zamto_msg_s_type, dst) == 16, "");
static_assert(offsetof(zamto_msg_s_type, msg_type) == 20, "");
static_assert(offsetof(zamto_msg_s_type, padding) == 24, "");

static_assert(offsetof(zamto_mem_entry_s_type, file) == sizeof(void *), "");
static_assert(offsetof(zamto_mem_entry_s_type, line) == 2 * sizeof(void *), "");
static_assert(offsetof(zamto_mem_entry_s_type, size) == 2 * sizeof(void *) + 4, "");
static_assert(offsetof(zamto_mem_entry_s_type, in_use) == 2 * sizeof(void *) + 8, "");

static_assert(offsetof(zamto_timer_s_type, queue_id) == sizeof(struct timespec), "");
static_assert(offsetof(zamto_thread_s_type, thread_id) == sizeof(pthread_t), "");
static_assert(offsetof(zamto_thread_s_type, name) == 2 * sizeof(pthread_t), "");
static_assert(offsetof(zamto_thread_s_type, stack_size) ==
                  2 * sizeof(pthread_t) + ZAMTO_THREAD_NAME_LEN, "");

extern "C" ZAMTO_API int32 zamto_common_init(void) {
  // Configuration first: it sets the debug level that gates every later step's log lines.
  // Each step reports its own failures; start-up goes on regardless.
  (void)zamto_conf_init();
  (void)zamto_mem_module_init();
  (void)zamto_msg_queue_module_init();
  (void)zamto_timer_module_init();
  (void)zamto_thread_module_init();
  return 0;
}
