/* The public header as a C99 module compiles it; reports the record sizes C sees. */
#include "zamto_os_api.h"

#include "abi_c_view.h"

void zamto_c_view_of_records(struct zamto_c_view *view) {
  view->msg = sizeof(zamto_msg_s_type);
  view->timer = sizeof(zamto_timer_s_type);
  view->thread = sizeof(zamto_thread_s_type);
  view->mem_entry = sizeof(zamto_mem_entry_s_type);
  view->os_data = sizeof(zamto_os_data_s_type);
  view->conf = sizeof(zamto_conf_s_type);
  view->conf_ssid_pwd = offsetof(zamto_conf_s_type, SSID_PWD);
  view->os_data_mem_table = offsetof(zamto_os_data_s_type, mem_table);
  view->os_data_wr_fd = offsetof(zamto_os_data_s_type, msg_queue_wr_fd);
}
