// The kit's thread and synchronisation calls: only the fault arms fail them.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "fault_arms.h"
#include "standin.h"

using zamto_test::next_definition;

#define CALLER __builtin_return_address(0)

ZAMTO_STANDIN int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                 void *(*routine)(void *), void *arg) {
  if (fault::should_fail(fault::kPthreadCreate, CALLER)) return EAGAIN;
  return next_definition(&pthread_create)(thread, attr, routine, arg);
}

ZAMTO_STANDIN int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
  if (fault::should_fail(fault::kMutexInit, CALLER)) return EAGAIN;
  return next_definition(&pthread_mutex_init)(mutex, attr);
}

ZAMTO_STANDIN int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) {
  if (fault::should_fail(fault::kCondInit, CALLER)) return EAGAIN;
  using CondInit = int (*)(pthread_cond_t *, const pthread_condattr_t *);
  // The C library has two versions of it, and an unversioned look-up may give the old one;
  // ThreadSanitizer's own stand-in has to be reached without a version.
  static const CondInit next = []() -> CondInit {
#ifndef ZAMTO_TEST_TSAN
    if (void *versioned = dlvsym(RTLD_NEXT, "pthread_cond_init", "GLIBC_2.3.2"))
      return reinterpret_cast<CondInit>(versioned);
#endif
    return next_definition(&pthread_cond_init);
  }();
  return next(cond, attr);
}

ZAMTO_STANDIN int pthread_condattr_setclock(pthread_condattr_t *attr, clockid_t clock) {
  if (fault::should_fail(fault::kCondattrSetclock, CALLER)) return EINVAL;
  return next_definition(&pthread_condattr_setclock)(attr, clock);
}
