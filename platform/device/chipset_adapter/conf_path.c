/* The configuration file's path, in either chipset configuration: where the tree's
   prebuilt_etc puts it. A stock location-utilities library exports no such name, so the
   adapter defines it; a chipset that keeps the service's files elsewhere names that path here. */
#include "zamto_platform.h"

const char LOC_PATH_ZAMTO_CONF[] = "/vendor/etc/zamto_os.conf";
