// default_path.h - the configuration file the tool reads when none is named.
#ifndef ZAMTO_CONF_TOOL_DEFAULT_PATH_H
#define ZAMTO_CONF_TOOL_DEFAULT_PATH_H

#include <stddef.h>

#include "zamto_platform.h"

namespace zamto_conf_tool {

// The longest path the library takes whole.
constexpr size_t kMaxPathLength = ZAMTO_PLATFORM_CONF_PATH_MAX;

// The path the library reads at start-up (the platform's, on a host from the environment).
const char *builtin_path();

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_DEFAULT_PATH_H
