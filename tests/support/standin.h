// standin.h - stand-ins for platform calls, defined in a test executable. The executable exports
// them, so they take the library's calls; unarmed, a stand-in passes the call on to the
// definition it hides.
#ifndef ZAMTO_TEST_STANDIN_H
#define ZAMTO_TEST_STANDIN_H

// Declares a stand-in: C linkage, exported whatever the build's default visibility.
#define ZAMTO_STANDIN extern "C" __attribute__((visibility("default")))

// In an open(path, flags, ...) stand-in: the mode argument, which a caller passes only when
// the flags create a file. Needs <fcntl.h> and <stdarg.h>.
#define ZAMTO_STANDIN_OPEN_MODE(flags, mode)              \
  mode_t mode = 0;                                        \
  if ((flags) & (O_CREAT | O_TMPFILE)) {                  \
    va_list mode##_args;                                  \
    va_start(mode##_args, flags);                         \
    mode = static_cast<mode_t>(va_arg(mode##_args, int)); \
    va_end(mode##_args);                                  \
  }

namespace zamto_test {

// The definition that the stand-in at `standin` hides: the next one after this executable with
// the stand-in's own symbol name. That is the name the headers bound the call to, which is not
// always the name in the source: with 64-bit time or file offsets on a 32-bit platform,
// clock_gettime is __clock_gettime64 and open is open64. Ends the process when there is none.
void *next_definition_of(void *standin);

template <typename Fn>
Fn next_definition(Fn standin) {
  return reinterpret_cast<Fn>(next_definition_of(reinterpret_cast<void *>(standin)));
}

}  // namespace zamto_test

#endif  // ZAMTO_TEST_STANDIN_H
