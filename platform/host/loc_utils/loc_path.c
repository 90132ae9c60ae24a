/* Host stand-in for the location-utilities library: the configuration file's path, fixed when
   the project is configured (ZAMTO_CONF_PATH). */
#include "zamto_platform.h"

const char LOC_PATH_ZAMTO_CONF[] = ZAMTO_CONF_PATH;
