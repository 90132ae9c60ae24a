// Interposes the location-utilities constant: the library reads the configuration path through
// this symbol, so every test process gets its own path, writable by the test. Built without
// AddressSanitizer: its global check would take this deliberate second definition for an ODR
// violation.
#include "conf_path_override.h"

extern "C" {
__attribute__((visibility("default"))) char LOC_PATH_ZAMTO_CONF[kConfPathSize] =
    "/nonexistent/zamto-test/zamto_os.conf";
}
