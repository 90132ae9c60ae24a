// The configuration path on a device: the platform's, fixed inside the library (its chipset
// adapter), so a test cannot point it at a file of its own. Linked by the device tests in
// place of conf_path_override.cpp.
#include "test_env.h"

namespace zamto_test {

bool set_conf_path(const std::string &) { return false; }

}  // namespace zamto_test
