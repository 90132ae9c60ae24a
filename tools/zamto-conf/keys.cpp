/*
 * Builds a table that ties each configuration key's name to its type and its field in the global
 * zamto_conf, and searches it from the start by exact or case-blind name.
 */
#include "keys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "zamto_os_api.h"

namespace zamto_conf_tool {

// The key's text and the field come from the same name, so a key must be spelled exactly as its
// field; value goes unused.
#define ZAMTO_CONF_TOOL_KEY(kind, name, value) \
  {ZAMTO_CONF_TYPE_##kind, #name, &zamto_conf.name, sizeof(zamto_conf.name)},
const Key kKeys[zamto::conf::kKeyCount] = {ZAMTO_CONF_KEYS(ZAMTO_CONF_TOOL_KEY)};
#undef ZAMTO_CONF_TOOL_KEY

const Key *find_key(const char *name) {
  for (const Key &key : kKeys)
    if (strcmp(key.name, name) == 0) return &key;
  return nullptr;
}

const Key *find_key_ignoring_case(const char *name) {
  for (const Key &key : kKeys)
    if (strcasecmp(key.name, name) == 0) return &key;
  return nullptr;
}

std::string format_float(float value) {
  char text[48];
  // 16777216 fails to read back at 6 and 7 digits and passes at 8.
  for (int digits = 6; digits < 9; ++digits) {
    snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
    if (strtof(text, nullptr) == value) return text;
  }
  snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

}  // namespace zamto_conf_tool
