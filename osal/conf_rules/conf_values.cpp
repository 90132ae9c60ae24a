// How a value text becomes a field's value.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conf_rules.h"

namespace zamto {
namespace conf {

bool copy_text(char (&field)[ZAMTO_CONF_STR_LEN], const char *text) {
  const size_t length = strlen(text);
  // The terminating NUL needs the last byte, so 63 characters fit whole, while 64 count as cut and
  // keep the first 63.
  const bool cut = length >= sizeof(field);
  const size_t kept = cut ? sizeof(field) - 1 : length;
  memcpy(field, text, kept);
  field[kept] = '\0';
  return cut;
}

int32 held_to(const Range &range, int32 value) {
  if (value < range.least) return range.least;
  if (value > range.greatest) return range.greatest;
  return value;
}

IntText read_int(const char *text) {
  char *end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would look like
  // saturation.
  errno = 0;
  const long long number = strtoll(text, &end, 10);
  const bool saturated = errno == ERANGE;
  IntText result;
  // Going through unsigned types keeps the low 32 bits: 4294967297 becomes 1, and a positive
  // number saturated at 64 bits becomes -1.
  result.number = static_cast<int32>(static_cast<uint32>(static_cast<unsigned long long>(number)));
  // Without digits, end stays at text: the number is 0 and whole is false, even for an empty text.
  result.whole = end != text && *end == '\0';
  result.beyond_32_bits = saturated || number < INT32_MIN || number > INT32_MAX;
  return result;
}

FloatText read_float(const char *text) {
  FloatText result{false, 0.0f, false, false};
  int used = 0;
  // %n is not counted in sscanf's result, so 1 means the float was read and used holds where it
  // stopped.
  if (sscanf(text, "%f%n", &result.number, &used) != 1) return result;
  result.converted = true;
  result.whole = text[used] == '\0';
  // sscanf gives no dependable range report, so strtof converts the text again just for its errno.
  errno = 0;
  (void)strtof(text, nullptr);
  result.beyond_float = errno == ERANGE;
  return result;
}

Stored store_value(zamto_conf_s_type &record, const Key &key, const char *value) {
  Stored stored{0, 0.0f, nullptr, false, false, false, false};
  char *field = field_of(record, key);
  switch (key.type) {
    case ZAMTO_CONF_TYPE_INT: {
      const IntText number = read_int(value);
      stored.number = number.number;
      stored.whole = number.whole;
      stored.beyond = number.beyond_32_bits;
      // For a 16-bit field 65537 stores 1, while stored.number stays 65537.
      if (key.size == sizeof(uint16)) {
        const uint16 low = static_cast<uint16>(number.number);
        memcpy(field, &low, sizeof(low));
      } else {
        memcpy(field, &number.number, sizeof(number.number));
      }
      break;
    }
    case ZAMTO_CONF_TYPE_FLOAT: {
      const FloatText number = read_float(value);
      stored.converted = number.converted;
      stored.whole = number.whole;
      stored.beyond = number.beyond_float;
      if (number.converted) memcpy(field, &number.number, sizeof(number.number));
      // Read back from the field, so a text that did not convert reports the value kept.
      memcpy(&stored.real, field, sizeof(stored.real));
      break;
    }
    case ZAMTO_CONF_TYPE_STRING:
      // The cast relies on a string key's field being ZAMTO_CONF_STR_LEN bytes long; key.size is
      // not consulted.
      stored.cut = copy_text(*reinterpret_cast<char(*)[ZAMTO_CONF_STR_LEN]>(field), value);
      stored.text = field;
      break;
  }
  return stored;
}

}  // namespace conf
}  // namespace zamto
