/* Record sizes and offsets as a C translation unit computes them. */
#ifndef ZAMTO_TEST_ABI_C_VIEW_H
#define ZAMTO_TEST_ABI_C_VIEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zamto_c_view {
  size_t msg, timer, thread, mem_entry, os_data, conf;
  size_t conf_ssid_pwd, os_data_mem_table, os_data_wr_fd;
};

void zamto_c_view_of_records(struct zamto_c_view *view);

#ifdef __cplusplus
}
#endif

#endif
