// The library's assertions end the process through the C library's own assertion failure, in
// every build type (this suite is built with NDEBUG in Release and RelWithDebInfo).
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "zamto_os_api.h"

// Takes the library's call, marks the line as its own and ends the process the same way.
extern "C" void __assert_fail(const char *expr, const char *file, unsigned int line,
                              const char *function) noexcept {
  fprintf(stderr, "platform assertion: %s:%u: %s: Assertion `%s' failed.\n", file, line,
          function, expr);
  abort();
}

namespace {

TEST(PlatformAssert, FailedAssertionGoesThroughTheCLibrary) {
  zamto_common_init();
  EXPECT_DEATH(zamto_calloc(0, 8, "a.c", 1),
               "platform assertion: .*mem.cpp:[0-9]+: .*Assertion `.*' failed");
}

}  // namespace
