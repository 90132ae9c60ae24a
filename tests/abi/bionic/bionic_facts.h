/* The facts of bionic's headers the stand-ins must hold to, per ABI. */
#ifndef ZAMTO_BIONIC_FACTS_H
#define ZAMTO_BIONIC_FACTS_H

#include <pthread.h>
#include <time.h>

#if defined(__LP64__)
/* Emits nothing but compile-time checks: including the header stops the build when a type's size
   or alignment differs from the table for the target's ABI, picked by __LP64__. The macro is
   undefined at the end so it does not leak into includers. */
#define ZAMTO_BIONIC_FACT(type, size, align) \
  _Static_assert(sizeof(type) == (size) && _Alignof(type) == (align), #type " on LP64");
/* Ten int32_t make 40 bytes but align to 4, which is why both numbers are checked. */
ZAMTO_BIONIC_FACT(pthread_mutex_t, 40, 4)
ZAMTO_BIONIC_FACT(pthread_cond_t, 48, 4)
ZAMTO_BIONIC_FACT(pthread_t, 8, 8)
ZAMTO_BIONIC_FACT(time_t, 8, 8)
ZAMTO_BIONIC_FACT(struct timespec, 16, 8)
ZAMTO_BIONIC_FACT(void *, 8, 8)
#else
#define ZAMTO_BIONIC_FACT(type, size, align) \
  _Static_assert(sizeof(type) == (size) && _Alignof(type) == (align), #type " on LP32");
ZAMTO_BIONIC_FACT(pthread_mutex_t, 4, 4)
ZAMTO_BIONIC_FACT(pthread_cond_t, 4, 4)
ZAMTO_BIONIC_FACT(pthread_t, 4, 4)
ZAMTO_BIONIC_FACT(time_t, 4, 4)
ZAMTO_BIONIC_FACT(struct timespec, 8, 4)
ZAMTO_BIONIC_FACT(void *, 4, 4)
ZAMTO_BIONIC_FACT(uint64_t, 8, 8)
#endif
#undef ZAMTO_BIONIC_FACT

#endif
