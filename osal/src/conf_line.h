// conf_line.h - how one line of the configuration file is read and taken apart. The library's
// reader and zamto-conf both use these, so the tool sees a file exactly as the library does.
#ifndef ZAMTO_OSAL_CONF_LINE_H
#define ZAMTO_OSAL_CONF_LINE_H

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace zamto {
namespace conf {

// One read takes at most 255 characters; the rest of a longer line comes as further pieces.
constexpr size_t kLineBufferSize = 256;

// Reads the next piece of the file into buf, up to and including a line feed. False at the
// end of the file or on a read error.
inline bool read_piece(FILE *file, char (&buf)[kLineBufferSize]) {
  return fgets(buf, sizeof(buf), file) != nullptr;
}

inline bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Returns the first non-space character of text and cuts trailing white space in place, or
// returns null, leaving text as it is, when it is empty or all white space.
inline char *zamto_conf_trim_space(char *text) {
  char *start = text;
  while (*start != '\0' && is_space(*start)) ++start;
  if (*start == '\0') return nullptr;
  char *end = text + strlen(text);
  while (end > start && is_space(end[-1])) --end;
  *end = '\0';
  return start;
}

enum class LineKind {
  kBlank,
  kComment,
  kNoEquals,    // no "=" at all
  kEmptyKey,    // nothing but white space (or nothing) before the first "="
  kEmptyValue,  // nothing but white space (or nothing) after the "="
  kSetting,
};

struct Line {
  LineKind kind;
  char *key;    // trimmed; set whenever the key part is not empty
  char *value;  // trimmed; set for kSetting
  char *rest;   // what follows the value's "=" (ignored by the reader), or null
};

// Takes apart a line read into buf, in place. The split runs from the buffer's first
// character, so white space before a leading "=" forms an (empty) key of its own.
inline Line parse_line(char *buf) {
  Line line{LineKind::kBlank, nullptr, nullptr, nullptr};
  char *trimmed = zamto_conf_trim_space(buf);
  if (trimmed == nullptr) return line;
  if (*trimmed == '#') {
    line.kind = LineKind::kComment;
    return line;
  }
  const bool has_equals = strchr(buf, '=') != nullptr;
  char *save = nullptr;
  char *key_part = strtok_r(buf, "=", &save);
  char *value_part = key_part ? strtok_r(nullptr, "=", &save) : nullptr;
  if (key_part) line.key = zamto_conf_trim_space(key_part);
  if (value_part) line.value = zamto_conf_trim_space(value_part);
  if (!has_equals) {
    line.kind = LineKind::kNoEquals;
  } else if (line.key == nullptr) {
    line.kind = LineKind::kEmptyKey;
  } else if (line.value == nullptr) {
    line.kind = LineKind::kEmptyValue;
  } else {
    line.kind = LineKind::kSetting;
    line.rest = (save != nullptr && *save != '\0') ? save : nullptr;
  }
  return line;
}

}  // namespace conf
}  // namespace zamto

#endif  // ZAMTO_OSAL_CONF_LINE_H
