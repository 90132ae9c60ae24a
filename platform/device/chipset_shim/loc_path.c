/* Stands in for the chipset's location utilities in a tree without them: the configuration
   file where the device tree's prebuilt_etc puts it. */
#include "zamto_platform.h"

const char LOC_PATH_ZAMTO_CONF[] = "/vendor/etc/zamto_os.conf";
