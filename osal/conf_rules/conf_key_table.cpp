// The key table, the record's layout pins and the built-in values.
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include "conf_keys.h"
#include "conf_rules.h"

namespace zamto {
namespace conf {

// Modules read the record directly: it must have no padding, so that its size is the sum of
// its fields and every field sits where the modules' copy of the header says.
#define ZAMTO_CONF_FIELD_SIZE(kind, name, value) +sizeof(zamto_conf_s_type::name)
static_assert(sizeof(zamto_conf_s_type) ==
                  0 ZAMTO_CONF_KEYS(ZAMTO_CONF_FIELD_SIZE) +
                      sizeof(zamto_conf_s_type::UNKEYED_INT_1) +
                      sizeof(zamto_conf_s_type::UNKEYED_BLOCK) +
                      sizeof(zamto_conf_s_type::UNKEYED_INT_2),
              "zamto_conf_s_type has padding or a field that is not keyed");
#undef ZAMTO_CONF_FIELD_SIZE
static_assert(offsetof(zamto_conf_s_type, DEBUG_LEVEL) == 0, "DEBUG_LEVEL first");
static_assert(offsetof(zamto_conf_s_type, FORMAT_MINOR_VERSION) ==
                  offsetof(zamto_conf_s_type, FORMAT_MAJOR_VERSION) + 2 &&
                  offsetof(zamto_conf_s_type, MAX_NUM_LCI) ==
                      offsetof(zamto_conf_s_type, FORMAT_MAJOR_VERSION) + 4,
              "the two version fields share one 32-bit slot");

#define ZAMTO_CONF_ENTRY(kind, name, value)                             \
  {ZAMTO_CONF_TYPE_##kind, #name, offsetof(zamto_conf_s_type, name), \
   sizeof(zamto_conf_s_type::name)},
const Key kKeys[kKeyCount] = {ZAMTO_CONF_KEYS(ZAMTO_CONF_ENTRY)};
#undef ZAMTO_CONF_ENTRY

#define ZAMTO_CONF_COUNT_KEY(kind, name, value) +1
static_assert(0 ZAMTO_CONF_KEYS(ZAMTO_CONF_COUNT_KEY) == kKeyCount, "one key per keyed field");
#undef ZAMTO_CONF_COUNT_KEY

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

bool is_password_key(const char *key) { return strcasecmp(key, "SSID_PWD") == 0; }

namespace {

// The built-in texts are copied whole; only the platform's pipe prefix can be too long.
#define ZAMTO_CONF_FITS_INT(name, value)
#define ZAMTO_CONF_FITS_FLOAT(name, value)
#define ZAMTO_CONF_FITS_STRING(name, value) \
  static_assert(sizeof(value) <= ZAMTO_CONF_STR_LEN, #name " default fits its field");
#define ZAMTO_CONF_FITS(kind, name, value) ZAMTO_CONF_FITS_##kind(name, value)
ZAMTO_CONF_KEYS(ZAMTO_CONF_FITS)
#undef ZAMTO_CONF_FITS
#undef ZAMTO_CONF_FITS_STRING
#undef ZAMTO_CONF_FITS_FLOAT
#undef ZAMTO_CONF_FITS_INT

}  // namespace

#define ZAMTO_CONF_DEFAULT_INT(name, value) record.name = (value);
#define ZAMTO_CONF_DEFAULT_FLOAT(name, value) record.name = (value);
#define ZAMTO_CONF_DEFAULT_STRING(name, value) memcpy(record.name, value, sizeof(value));
#define ZAMTO_CONF_DEFAULT(kind, name, value) ZAMTO_CONF_DEFAULT_##kind(name, value)

// DEBUG_LEVEL comes first in the list, as the library's gate must be set before anything else.
bool set_defaults(zamto_conf_s_type &record, const char *pipe_prefix) {
  memset(&record, 0, sizeof(record));
  ZAMTO_CONF_KEYS(ZAMTO_CONF_DEFAULT)
  record.UNKEYED_INT_2 = 1;
  return copy_text(record.PIPE_NAME_PREFIX, pipe_prefix);
}

#undef ZAMTO_CONF_DEFAULT
#undef ZAMTO_CONF_DEFAULT_STRING
#undef ZAMTO_CONF_DEFAULT_FLOAT
#undef ZAMTO_CONF_DEFAULT_INT

namespace {

#define ZAMTO_CONF_RANGE(name, least, greatest) {offsetof(zamto_conf_s_type, name), least, greatest},
const Range kRanges[] = {ZAMTO_CONF_RANGES(ZAMTO_CONF_RANGE)};
#undef ZAMTO_CONF_RANGE

}  // namespace

const Range *range_of(const Key &key) {
  for (const Range &range : kRanges)
    if (range.offset == key.offset) return &range;
  return nullptr;
}

void apply_range_limits(zamto_conf_s_type &record) {
  for (const Range &range : kRanges) {
    int32 value;
    char *field = reinterpret_cast<char *>(&record) + range.offset;
    memcpy(&value, field, sizeof(value));
    value = held_to(range, value);
    memcpy(field, &value, sizeof(value));
  }
}

bool is_reset_after_reading(const Key &key) {
  return key.offset == offsetof(zamto_conf_s_type, PIPE_NAME_PREFIX);
}

}  // namespace conf
}  // namespace zamto
