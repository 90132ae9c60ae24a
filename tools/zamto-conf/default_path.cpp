#include "default_path.h"

namespace zamto_conf_tool {

const char *builtin_path() { return ZAMTO_CONF_PATH; }

}  // namespace zamto_conf_tool
