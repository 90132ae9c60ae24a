/* The platform's declarations of the system properties and zamto_platform.h's agree: the same
   lookup (a differing declaration would not compile) and the same longest value. */
#include <cutils/properties.h>

#include "zamto_platform.h"

_Static_assert(ZAMTO_PLATFORM_PROPERTY_VALUE_MAX == PROPERTY_VALUE_MAX,
               "the library's property buffers hold the platform's longest value");
