// listing.h - prints the settings of a configuration record.
#ifndef ZAMTO_CONF_TOOL_LISTING_H
#define ZAMTO_CONF_TOOL_LISTING_H

#include <stdio.h>

#include "zamto_os_api.h"

namespace zamto_conf_tool {

// One "NAME = value" line per key, in record order. The password shows as the mask when set.
void print_settings(FILE *out, const zamto_conf_s_type &record);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_LISTING_H
