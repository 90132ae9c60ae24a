/* Starts the library, allocates and frees a tracked block, and lowers liblog's bar through the
   package's liblog. */
#include <android/log.h>
#include <stdio.h>

#include "zamto_os_api.h"

int main(void) {
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  zamto_common_init();
  void *block = zamto_malloc(16, __FILE__, __LINE__);
  uint32 total = 0;
  zamto_get_total_mem_usage(&total);
  zamto_free(block, __FILE__, __LINE__);
  printf("consumer: %u bytes tracked\n", (unsigned)total);
  return total == 16 ? 0 : 1;
}
