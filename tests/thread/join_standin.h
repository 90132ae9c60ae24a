// join_standin.h - counts the platform joins that the thread tests' process makes (the stand-in
// is defined in the test executable and forwards every call to the real join).
#ifndef ZAMTO_TEST_JOIN_STANDIN_H
#define ZAMTO_TEST_JOIN_STANDIN_H

namespace zamto_test {

// Joins begun so far, and joins still blocked.
int joins_begun();
int joins_in_progress();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_JOIN_STANDIN_H
