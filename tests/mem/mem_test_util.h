// mem_test_util.h - what the tracked-memory tests share.
#ifndef ZAMTO_TESTS_MEM_TEST_UTIL_H
#define ZAMTO_TESTS_MEM_TEST_UTIL_H

#include <stdio.h>

#include <string>

#include "library_env.h"
#include "zamto_os_api.h"

namespace mem_test {

// The library's %p rendering of an address, so expected lines match on every C library.
inline std::string ptr_text(const void *p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

inline std::string not_tracked_line(const void *p) {
  return "ZAMTO OS: zamto_free memory at 0x" + ptr_text(p) + " not allocated with ZAMTO_MALLOC \n";
}

inline std::string table_full_line(const void *p) {
  return "ZAMTO OS: mem table full. Tracking not performed for 0x" + ptr_text(p) + "\n";
}

inline int live_entries() { return static_cast<int>(zamto_test::live_block_count()); }

}  // namespace mem_test

#endif  // ZAMTO_TESTS_MEM_TEST_UTIL_H
