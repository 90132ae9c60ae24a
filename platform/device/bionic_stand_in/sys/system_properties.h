/* The two lengths of bionic's <sys/system_properties.h> that <cutils/properties.h> names, for
   checking the device sources against Debian's libcutils headers on a C library other than
   bionic. Never on a device's include path: bionic has the real header. */
#ifndef ZAMTO_BIONIC_STAND_IN_SYSTEM_PROPERTIES_H
#define ZAMTO_BIONIC_STAND_IN_SYSTEM_PROPERTIES_H

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#endif
