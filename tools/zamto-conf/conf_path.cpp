// The library reads its configuration path through LOC_PATH_ZAMTO_CONF; this definition in
// the executable takes the place of the location-utilities one, so the tool can name any file.
#include "record.h"

extern "C" {
__attribute__((visibility("default"))) char LOC_PATH_ZAMTO_CONF[zamto_conf_tool::kMaxPathLength +
                                                                1] = ZAMTO_CONF_PATH;
}
