/*
 * Prints a record as text, one setting after another, in the order of the library's key table.
 * Each field is found through its key and turned into text by the key's type, with a set password
 * replaced by the mask.
 */
#include "listing.h"

#include <string.h>

#include <string>

#include "conf_rules.h"
#include "float_text.h"

namespace zamto_conf_tool {

namespace {

std::string field_text(const zamto_conf_s_type &record, const zamto::conf::Key &key) {
  const char *field = zamto::conf::field_of(record, key);
  switch (key.type) {
    case ZAMTO_CONF_TYPE_INT: {
      if (key.size == sizeof(uint16)) {
        uint16 value;
        // Copied out, since reading the bytes through a cast pointer would break the aliasing
        // rules.
        memcpy(&value, field, sizeof(value));
        return std::to_string(value);
      }
      int32 value;
      memcpy(&value, field, sizeof(value));
      return std::to_string(value);
    }
    case ZAMTO_CONF_TYPE_FLOAT: {
      float value;
      memcpy(&value, field, sizeof(value));
      return format_float(value);
    }
    default:
      // An empty password prints as empty, which tells unset from set.
      if (zamto::conf::is_password_key(key.name) && *field != '\0')
        return zamto::conf::kPasswordMask;
      return field;
  }
}

}  // namespace

void print_settings(FILE *out, const zamto_conf_s_type &record) {
  for (const zamto::conf::Key &key : zamto::conf::kKeys)
    fprintf(out, "%s = %s\n", key.name, field_text(record, key).c_str());
}

}  // namespace zamto_conf_tool
