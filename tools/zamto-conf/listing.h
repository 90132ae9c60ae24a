// listing.h - prints the settings of zamto_conf.
#ifndef ZAMTO_CONF_TOOL_LISTING_H
#define ZAMTO_CONF_TOOL_LISTING_H

#include <stdio.h>

namespace zamto_conf_tool {

// One "NAME = value" line per key, in record order. The password shows as the mask when set.
void print_settings(FILE *out);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_LISTING_H
