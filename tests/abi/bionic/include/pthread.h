/* bionic's thread types as the library's records see them: sizes and alignments only. */
#ifndef ZAMTO_BIONIC_PTHREAD_H
#define ZAMTO_BIONIC_PTHREAD_H

#include <stdint.h>
#include <sys/types.h>

#if defined(__LP64__)
typedef struct { int32_t __private[10]; } pthread_mutex_t;
typedef struct { int32_t __private[12]; } pthread_cond_t;
#else
typedef struct { int32_t __private[1]; } pthread_mutex_t;
typedef struct { int32_t __private[1]; } pthread_cond_t;
#endif

#endif
