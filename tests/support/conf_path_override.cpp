// Interposes the location-utilities constant: the library reads the configuration path through
// this symbol, so every test process gets its own path, writable by the test. Built without
// AddressSanitizer: its global check would take this deliberate second definition for an ODR
// violation.
#include "conf_path_override.h"

#include <string.h>

#include <stdexcept>

#include "test_env.h"

extern "C" {
__attribute__((visibility("default"))) char LOC_PATH_ZAMTO_CONF[kConfPathSize] =
    "/nonexistent/zamto-test/zamto_os.conf";
}

namespace zamto_test {

bool set_conf_path(const std::string &path) {
  if (path.size() >= kConfPathSize) throw std::length_error("conf path too long");
  memcpy(LOC_PATH_ZAMTO_CONF, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace zamto_test
