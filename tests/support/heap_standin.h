// heap_standin.h - the stand-in kit's heap: malloc and calloc that refuse the blocks a test
// names, so that it can show what the library does when the heap runs out; the library's mallocs
// are also fault arms (fault_arms.h). None in sanitizer
// builds (ZAMTO_TEST_SANITIZED_HEAP, standin.h), whose runtime owns the heap: tests that need
// a refusal skip there.
#ifndef ZAMTO_TEST_HEAP_STANDIN_H
#define ZAMTO_TEST_HEAP_STANDIN_H

#include <stddef.h>

namespace zamto_test {

// One request of the heap, as a refusal rule sees it.
struct HeapRequest {
  size_t count;  // 1 for malloc
  size_t size;
  bool zeroed;   // calloc
  const void *caller;  // the return address: see called_from_library (standin.h)
};
using HeapRefusal = bool (*)(const HeapRequest &request);

// From now on every request for which `refused` holds returns null (null: none is refused).
void refuse_heap_requests(HeapRefusal refused);
// False in sanitizer builds, where the heap cannot be taken over.
bool heap_standin_available();

}  // namespace zamto_test

#endif  // ZAMTO_TEST_HEAP_STANDIN_H
