// conf.cpp - the configuration record: built-in defaults, the file reader and the range limits.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conf_keys.h"
#include "conf_line.h"
#include "internal.h"
#include "zamto_platform.h"

zamto_conf_s_type zamto_conf;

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
static_assert(zamto::conf::kKeyCount == 116, "one key per keyed field");
static_assert(offsetof(zamto_conf_s_type, DEBUG_LEVEL) == 0, "DEBUG_LEVEL first");
static_assert(offsetof(zamto_conf_s_type, FORMAT_MINOR_VERSION) ==
                  offsetof(zamto_conf_s_type, FORMAT_MAJOR_VERSION) + 2 &&
                  offsetof(zamto_conf_s_type, MAX_NUM_LCI) ==
                      offsetof(zamto_conf_s_type, FORMAT_MAJOR_VERSION) + 4,
              "the two version fields share one 32-bit slot");

namespace {

struct zamto_conf_param_entry {
  int32 type;
  const char *key;
  void *field;
  size_t field_size;  // the store writes no byte beyond it
};

#define ZAMTO_CONF_ENTRY(kind, name, value) \
  {ZAMTO_CONF_TYPE_##kind, #name, &zamto_conf.name, sizeof(zamto_conf.name)},
const zamto_conf_param_entry zamto_conf_param_table[] = {ZAMTO_CONF_KEYS(ZAMTO_CONF_ENTRY)};
#undef ZAMTO_CONF_ENTRY

const zamto_conf_param_entry *find_entry(const char *key) {
  for (const auto &entry : zamto_conf_param_table)
    if (strcmp(entry.key, key) == 0) return &entry;
  return nullptr;
}

// What atoi gives, with a defined result beyond the 32-bit range: the low 32 bits of the
// strtol result, as glibc's and bionic's atoi return.
int32 to_int32(const char *text) {
  return static_cast<int32>(static_cast<uint32>(strtol(text, nullptr, 10)));
}

void set_builtin_string(char *field, const char *text, const char *func) {
  zamto::bounded_copy(field, ZAMTO_CONF_STR_LEN, text, func, __LINE__, text);
}

#define ZAMTO_CONF_DEFAULT_INT(name, value) zamto_conf.name = (value);
#define ZAMTO_CONF_DEFAULT_FLOAT(name, value) zamto_conf.name = (value);
#define ZAMTO_CONF_DEFAULT_STRING(name, value) \
  set_builtin_string(zamto_conf.name, (value), __func__);
#define ZAMTO_CONF_DEFAULT(kind, name, value) ZAMTO_CONF_DEFAULT_##kind(name, value)

// DEBUG_LEVEL comes first in the list, so the string defaults' warnings are already gated by
// level 2.
void zamto_conf_set_default(void) {
  memset(&zamto_conf, 0, sizeof(zamto_conf));
  ZAMTO_CONF_KEYS(ZAMTO_CONF_DEFAULT)
  zamto_conf.UNKEYED_INT_2 = 1;
}

#undef ZAMTO_CONF_DEFAULT
#undef ZAMTO_CONF_DEFAULT_STRING
#undef ZAMTO_CONF_DEFAULT_FLOAT
#undef ZAMTO_CONF_DEFAULT_INT

// How much of a setting line its log lines may show.
enum class Shown {
  kAsWritten,
  kValueMasked,  // the password's own line: the key, never the value
  kNothing,      // the rest of an over-long password line: may hold the password itself
};

const char *shown_value(Shown shown, const char *value) {
  return shown == Shown::kAsWritten ? value : zamto::conf::kPasswordMask;
}

// Converts value by the entry's type, stores it and writes the PARAM line.
void store_setting(const zamto_conf_param_entry &entry, const char *value, Shown shown,
                   const char *func) {
  const bool quiet = shown == Shown::kNothing;
  switch (entry.type) {
    case ZAMTO_CONF_TYPE_INT: {
      const int32 number = to_int32(value);
      if (entry.field_size == sizeof(uint16)) {
        const uint16 low = static_cast<uint16>(number);
        memcpy(entry.field, &low, sizeof(low));
      } else {
        memcpy(entry.field, &number, sizeof(number));
      }
      // Read after the store: a DEBUG_LEVEL line's own PARAM line follows its new level.
      if (!quiet) ZLOG_WARN("%s: PARAM %s = %d\n", func, entry.key, number);
      break;
    }
    case ZAMTO_CONF_TYPE_FLOAT: {
      float *field = static_cast<float *>(entry.field);
      (void)sscanf(value, "%f", field);  // no number: the field keeps its value
      if (!quiet) ZLOG_WARN("%s: PARAM %s = %f\n", func, entry.key, static_cast<double>(*field));
      break;
    }
    case ZAMTO_CONF_TYPE_STRING: {
      char *field = static_cast<char *>(entry.field);
      zamto::bounded_copy(field, entry.field_size, value, func, __LINE__,
                          shown_value(shown, value));
      if (!quiet) ZLOG_WARN("%s: PARAM %s = %s\n", func, entry.key, shown_value(shown, field));
      break;
    }
  }
}

void zamto_conf_read_from_file(void) {
  char path[256];
  ZAMTO_COPY_STR(path, zamto_platform_conf_path());
  ZLOG_WARN("Read config params from file %s\n", path);

  FILE *file = fopen(path, "r");
  if (file == nullptr) {
    const int error = errno;
    ZLOG_ERROR("%s: from file %s returned error = %d", __func__, path, error);
    return;
  }

  char buf[zamto::conf::kLineBufferSize];
  bool starts_line = true;
  bool in_password_line = false;  // the current file line is the password's
  while (zamto::conf::read_piece(file, buf)) {
    const bool continues_line = !starts_line;
    starts_line = strchr(buf, '\n') != nullptr;
    const zamto::conf::Line line = zamto::conf::parse_line(buf);
    if (!continues_line)
      in_password_line = line.key != nullptr && zamto::conf::is_password_key(line.key);
    if (line.kind != zamto::conf::LineKind::kSetting) continue;

    const Shown shown = continues_line && in_password_line ? Shown::kNothing
                        : in_password_line                 ? Shown::kValueMasked
                                                           : Shown::kAsWritten;
    if (shown != Shown::kNothing)
      ZLOG_WARN("*(%s) = (%s)\n", line.key, shown_value(shown, line.value));
    const zamto_conf_param_entry *entry = find_entry(line.key);
    if (entry != nullptr) store_setting(*entry, line.value, shown, __func__);
  }
  fclose(file);

  set_builtin_string(zamto_conf.PIPE_NAME_PREFIX, zamto_platform_pipe_prefix(), __func__);
}

int32 clamp(int32 value, int32 least, int32 greatest) {
  if (value < least) return least;
  if (value > greatest) return greatest;
  return value;
}

void apply_range_limits(void) {
#define ZAMTO_CONF_LIMIT(name, least, greatest) \
  zamto_conf.name = clamp(zamto_conf.name, (least), (greatest));
  ZAMTO_CONF_RANGES(ZAMTO_CONF_LIMIT)
#undef ZAMTO_CONF_LIMIT
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_conf_init(void) {
  zamto_conf_set_default();
  zamto_conf_read_from_file();
  apply_range_limits();
  return 0;
}
