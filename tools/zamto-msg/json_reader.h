// json_reader.h - a small, bounded JSON reader for the files zamto-msg reads back (timelines).
#ifndef ZAMTO_MSG_JSON_READER_H
#define ZAMTO_MSG_JSON_READER_H

#include <string>
#include <utility>
#include <vector>

namespace zamto_msg {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's contents, or a number as written (ids beyond a double's 53 bits)
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member `name` of an object, or null (also when this is no object).
  const JsonValue *member(const char *name) const;
  // The member's string, or "" when there is none or it is no string.
  std::string string_member(const char *name) const;
};

// Nesting deeper than this is refused, so that a hostile file cannot exhaust the stack.
constexpr int kJsonMaxDepth = 64;

// Parses all of `text` into `out`; false with `error` set to one line ("byte N: what is wrong")
// when it is not one JSON value (RFC 8259), or nests deeper than kJsonMaxDepth.
bool parse_json(const std::string &text, JsonValue *out, std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_JSON_READER_H
