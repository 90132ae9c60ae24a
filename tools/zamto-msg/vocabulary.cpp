/*
 * Translates between module ids or message type values and their names through the library's two
 * lookups. The listing functions probe those lookups over a range of candidates and drop whatever
 * comes back as "UNKNOWN"; the parsers rebuild and search such a list when they match a name. In
 * the other direction, the labels fall back to a number when the lookup has no name.
 */
#include "vocabulary.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace zamto_msg {
namespace {

constexpr char kModulePrefix[] = "ZAMTO_MODULE_";
constexpr char kTypePrefix[] = "MSG_TYPE_";
// Above every assigned message type; the library's lookup is the only table.
constexpr int32 kHighestTypeScanned = 9999;

bool is_unknown(const char *name) { return strcmp(name, "UNKNOWN") == 0; }

// NAME matches TEXT given whole or without PREFIX, in any case.
bool names_match(const char *name, const char *prefix, const char *text) {
  if (strcasecmp(name, text) == 0) return true;
  const size_t prefix_len = strlen(prefix);
  // The prefix must match the library's spelling exactly; only the remainder ignores case, so
  // "ipe" matches "ZAMTO_MODULE_IPE".
  return strncmp(name, prefix, prefix_len) == 0 && strcasecmp(name + prefix_len, text) == 0;
}

// A whole number in decimal or 0x hex that fits in 32 bits, signed or unsigned.
bool parse_number(const char *text, long long *out) {
  // Without this test empty text would pass as 0, because strtoll converts nothing and leaves end
  // on the terminator.
  if (*text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const long long value = strtoll(text, &end, 0);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > UINT32_MAX) return false;
  *out = value;
  return true;
}

}  // namespace

std::vector<Module> all_modules() {
  std::vector<Module> modules;
  for (int index = 0; index < ZAMTO_MSG_QUEUE_COUNT; ++index) {
    // A module id is one bit and its queue index is that bit's position: index 1 gives id 2.
    const uint32 id = 1u << index;
    const char *name = zamto_get_module_name(id);
    if (!is_unknown(name)) modules.push_back({id, index, name});
  }
  return modules;
}

std::vector<MessageType> all_message_types() {
  std::vector<MessageType> types;
  for (int32 value = 0; value <= kHighestTypeScanned; ++value) {
    const char *name = zamto_get_msg_name(value);
    if (!is_unknown(name)) types.push_back({value, name});
  }
  return types;
}

bool parse_module(const char *text, uint32 *id) {
  long long number = 0;
  const bool numeric = parse_number(text, &number);
  for (const Module &module : all_modules()) {
    // Compared as long long, so -1 stays negative and cannot wrap to match a high id.
    if ((numeric && number == module.id) || names_match(module.name, kModulePrefix, text)) {
      *id = module.id;
      return true;
    }
  }
  return false;
}

bool parse_message_type(const char *text, int32 *value) {
  long long number = 0;
  // A number is taken without asking whether a type has it; 4294967295 is stored as -1.
  if (parse_number(text, &number)) {
    *value = static_cast<int32>(number);
    return true;
  }
  for (const MessageType &type : all_message_types()) {
    if (names_match(type.name, kTypePrefix, text)) {
      *value = type.value;
      return true;
    }
  }
  return false;
}

std::string module_label(uint32 id) {
  const char *name = zamto_get_module_name(id);
  if (!is_unknown(name)) return name;
  char text[16];
  snprintf(text, sizeof(text), "0x%x", id);
  return text;
}

std::string type_label(int32 value) {
  const char *name = zamto_get_msg_name(value);
  return is_unknown(name) ? std::to_string(value) : name;
}

std::string pipe_path(uint32 module_id) {
  // The path ends in the id's bit position, so id 4 gives "2". The id must not be 0, for which
  // __builtin_ctz is undefined.
  return std::string(zamto_conf.PIPE_NAME_PREFIX) + std::to_string(__builtin_ctz(module_id));
}

std::string module_name(uint32 id) {
  const std::string label = module_label(id);
  return label.rfind(kModulePrefix, 0) == 0 ? label.substr(sizeof(kModulePrefix) - 1) : label;
}

std::string json_escaped(const std::string &text) {
  std::string out;
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative, which would put them below
  // 0x20 and escape them.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zamto_msg
