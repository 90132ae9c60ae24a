/*
 * Wraps pthread_join with two counters, so that a test can tell how many joins were made and
 * whether one is blocked.
 */
#include "join_standin.h"

#include <pthread.h>

#include <atomic>

#include "standin.h"

namespace zamto_test {
namespace {

std::atomic<int> begun{0};
std::atomic<int> in_progress{0};

}  // namespace

int joins_begun() { return begun; }
int joins_in_progress() { return in_progress; }

}  // namespace zamto_test

ZAMTO_STANDIN int pthread_join(pthread_t thread, void **retval) {
  static const auto real_join = zamto_test::next_definition(&pthread_join);
  // Both rise before the real join, which may block.
  ++zamto_test::begun;
  ++zamto_test::in_progress;
  const int result = real_join(thread, retval);
  --zamto_test::in_progress;
  return result;
}
