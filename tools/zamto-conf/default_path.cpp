/*
 * Takes the default configuration path from the platform layer, unaltered.
 */
#include "default_path.h"

#include "zamto_platform.h"

namespace zamto_conf_tool {

const char *builtin_path() { return zamto_platform_conf_path(); }

}  // namespace zamto_conf_tool
