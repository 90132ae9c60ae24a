// conf.cpp - the configuration record (placeholder until the reader lands).
#include <string.h>

#include "internal.h"

zamto_conf_s_type zamto_conf;

extern "C" ZAMTO_API int32 zamto_conf_init(void) {
  memset(&zamto_conf, 0, sizeof(zamto_conf));
  zamto_conf.DEBUG_LEVEL = 2;
  ZAMTO_COPY_STR(zamto_conf.PIPE_NAME_PREFIX, "/data/vendor/location/zamto/zamto_pipe_");
  return 0;
}
