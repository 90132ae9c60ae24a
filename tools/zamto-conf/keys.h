// keys.h - the configuration keys as the tool sees them: name, type and field in zamto_conf.
#ifndef ZAMTO_CONF_TOOL_KEYS_H
#define ZAMTO_CONF_TOOL_KEYS_H

#include <stddef.h>

#include <string>

#include "conf_keys.h"

namespace zamto_conf_tool {

struct Key {
  int type;  // ZAMTO_CONF_TYPE_*
  const char *name;
  void *field;
  size_t field_size;
};

// In record order.
extern const Key kKeys[zamto::conf::kKeyCount];

// Exact match, as the library compares; null when none.
const Key *find_key(const char *name);
// Match ignoring case; null when none.
const Key *find_key_ignoring_case(const char *name);

// The shortest text that reads back as the same float.
std::string format_float(float value);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_KEYS_H
