/* bionic's basic types the library's records use: long-sized, so 32-bit on LP32. */
#ifndef ZAMTO_BIONIC_SYS_TYPES_H
#define ZAMTO_BIONIC_SYS_TYPES_H

typedef long pthread_t;
typedef long time_t;

#endif
