#include "standin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

namespace zamto_test {

void *next_definition_of(void *standin) {
  Dl_info info;
  void *next = nullptr;
  if (dladdr(standin, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == standin)
    next = dlsym(RTLD_NEXT, info.dli_sname);
  if (next == nullptr) {
    fprintf(stderr, "no definition behind the stand-in at %p\n", standin);
    abort();
  }
  return next;
}

}  // namespace zamto_test
