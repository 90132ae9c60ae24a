#include "listing.h"

#include <string.h>

#include "keys.h"
#include "zamto_os_api.h"

namespace zamto_conf_tool {

namespace {

std::string field_text(const Key &key) {
  switch (key.type) {
    case ZAMTO_CONF_TYPE_INT: {
      if (key.field_size == sizeof(uint16)) {
        uint16 value;
        memcpy(&value, key.field, sizeof(value));
        return std::to_string(value);
      }
      int32 value;
      memcpy(&value, key.field, sizeof(value));
      return std::to_string(value);
    }
    case ZAMTO_CONF_TYPE_FLOAT: {
      float value;
      memcpy(&value, key.field, sizeof(value));
      return format_float(value);
    }
    default: {
      const char *text = static_cast<const char *>(key.field);
      if (zamto::conf::is_password_key(key.name) && *text != '\0')
        return zamto::conf::kPasswordMask;
      return text;
    }
  }
}

}  // namespace

void print_settings(FILE *out) {
  for (const Key &key : kKeys) fprintf(out, "%s = %s\n", key.name, field_text(key).c_str());
}

}  // namespace zamto_conf_tool
