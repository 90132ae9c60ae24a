/* zamto_thread_annotations.h - the attributes of clang's thread safety analysis
   (-Wthread-safety): which mutex guards what, and which a function needs held. Checked at
   compile time only; other compilers get nothing. */
#ifndef ZAMTO_THREAD_ANNOTATIONS_H
#define ZAMTO_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define ZAMTO_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define ZAMTO_THREAD_ANNOTATION(attribute)
#endif

#define ZAMTO_CAPABILITY(name) ZAMTO_THREAD_ANNOTATION(capability(name))
#define ZAMTO_SCOPED_CAPABILITY ZAMTO_THREAD_ANNOTATION(scoped_lockable)
#define ZAMTO_GUARDED_BY(mutex) ZAMTO_THREAD_ANNOTATION(guarded_by(mutex))
#define ZAMTO_REQUIRES(...) ZAMTO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZAMTO_ACQUIRE(...) ZAMTO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZAMTO_RELEASE(...) ZAMTO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/* Start-up code that runs before any other thread can reach what it resets. */
#define ZAMTO_BEFORE_THREADS ZAMTO_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif /* ZAMTO_THREAD_ANNOTATIONS_H */
