/* Every exported record's layout, as a C compiler lays it out for the target. */
#include "bionic_facts.h"
#include "zamto_os_api.h"

#define ZAMTO_LAID_OUT(type) _Static_assert(sizeof(type) > 0, #type);
ZAMTO_LAID_OUT(zamto_msg_s_type)
ZAMTO_LAID_OUT(zamto_timer_s_type)
ZAMTO_LAID_OUT(zamto_thread_s_type)
ZAMTO_LAID_OUT(zamto_mem_entry_s_type)
ZAMTO_LAID_OUT(zamto_os_data_s_type)
ZAMTO_LAID_OUT(zamto_conf_s_type)
ZAMTO_LAID_OUT(zamto_name_val_s_type)
ZAMTO_LAID_OUT(zamto_json_list_s_type)
ZAMTO_LAID_OUT(zamto_json_pairs_s_type)
