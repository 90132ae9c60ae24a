// conf_path_override.h - the test process's own configuration path.
#ifndef ZAMTO_TEST_CONF_PATH_OVERRIDE_H
#define ZAMTO_TEST_CONF_PATH_OVERRIDE_H

#include <stddef.h>

constexpr size_t kConfPathSize = 512;
extern "C" char LOC_PATH_ZAMTO_CONF[kConfPathSize];

#endif
