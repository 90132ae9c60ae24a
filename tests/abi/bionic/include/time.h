/* bionic's struct timespec. */
#ifndef ZAMTO_BIONIC_TIME_H
#define ZAMTO_BIONIC_TIME_H

#include <sys/types.h>

/* Two longs: 8 + 8 = 16 bytes on LP64, 4 + 4 = 8 on LP32. */
struct timespec {
  time_t tv_sec;
  long tv_nsec;
};

#endif
