/* A minimal module: starts the library, uses a tracked block and a name lookup. */
#include <stdio.h>
#include <string.h>

#include "zamto_os_api.h"

int main(void) {
  char *block;
  uint32 total = 0;
  if (zamto_common_init() != 0) return 1;
  block = zamto_malloc(16, __FILE__, __LINE__);
  if (!block) return 2;
  if (zamto_get_total_mem_usage(&total) != 0 || total != 16) return 3;
  zamto_free(block, __FILE__, __LINE__);
  if (strcmp(zamto_get_module_name(ZAMTO_MODULE_IPE), "ZAMTO_MODULE_IPE") != 0) return 4;
  printf("module ran against the installed library\n");
  return 0;
}
