#include "json_reader.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "utf8.h"

namespace zamto_msg {

int JsonReader::look() {
  if (next_ == buffered_ && !input_ended_) {
    buffered_ = fread(buffer_, 1, sizeof(buffer_), in_);
    next_ = 0;
    input_ended_ = buffered_ == 0;
    if (input_ended_ && ferror(in_)) read_errno_ = errno;
  }
  return next_ < buffered_ ? buffer_[next_] : EOF;
}

int JsonReader::get() {
  const int c = look();
  if (c != EOF) {
    ++next_;
    ++offset_;
  }
  return c;
}

void JsonReader::skip_space() {
  for (int c = look(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = look()) get();
}

void JsonReader::note_cut() {
  if (!failed()) cut_short_ = true;
}

bool JsonReader::fail_at(unsigned long long offset, const char *what) {
  if (error_.empty()) error_ = "byte " + std::to_string(offset + 1) + ": " + what;
  return false;
}

JsonKind JsonReader::peek() {
  if (failed()) return JsonKind::kNone;
  skip_space();
  switch (look()) {
    case '{': return JsonKind::kObject;
    case '[': return JsonKind::kArray;
    case '"': return JsonKind::kString;
    case 't': case 'f': return JsonKind::kBool;
    case 'n': return JsonKind::kNull;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return JsonKind::kNumber;
    default: return JsonKind::kNone;
  }
}

bool JsonReader::enter(int depth) {
  const JsonKind kind = peek();
  if (kind != JsonKind::kObject && kind != JsonKind::kArray) return skip(depth);
  if (depth >= kJsonMaxDepth) return fail("nested too deeply");
  get();
  return true;
}

bool JsonReader::sequence_step(char close, bool *first) {
  if (failed()) return false;
  skip_space();
  if (look() == close) {
    get();
    return false;
  }
  if (!*first) {
    if (look() != ',') {
      if (look() == EOF) note_cut();
      return fail(look() == EOF    ? "the text ends where , or a closing bracket belongs"
                  : close == ']' ? "expected , or ]"
                                 : "expected , or }");
    }
    get();
    skip_space();
  }
  *first = false;
  return true;
}

bool JsonReader::next_item(bool *first) {
  if (!sequence_step(']', first)) return false;
  if (peek() == JsonKind::kNone && look() == EOF) {
    note_cut();
    return fail("the text ends where a value belongs");
  }
  return true;
}

bool JsonReader::next_member(bool *first, std::string *name) {
  if (!sequence_step('}', first)) return false;
  if (peek() != JsonKind::kString) {
    if (look() == EOF) note_cut();
    return fail("expected a member name");
  }
  if (!read_string(name)) return false;
  skip_space();
  if (look() != ':') {
    if (look() == EOF) note_cut();
    return fail("expected :");
  }
  get();
  return true;
}

bool JsonReader::expect_literal(const char *word) {
  const unsigned long long start = offset_;
  for (const char *c = word; *c != '\0'; ++c) {
    const int got = get();
    if (got == EOF) note_cut();
    if (got != *c) return fail_at(start, "not a JSON value");
  }
  return true;
}

bool JsonReader::read_bool(bool *out) {
  *out = look() == 't';
  return expect_literal(*out ? "true" : "false");
}

bool JsonReader::read_number(double *out) {
  const unsigned long long start = offset_;
  scratch_.clear();
  auto digits = [&] {
    const size_t first = scratch_.size();
    while (look() >= '0' && look() <= '9') scratch_ += static_cast<char>(get());
    if (look() == EOF && scratch_.size() == first) note_cut();
    return scratch_.size() > first;
  };
  if (look() == '-') scratch_ += static_cast<char>(get());
  if (look() == '0') scratch_ += static_cast<char>(get());
  else if (!digits()) return fail(look() == EOF ? "the text ends inside a number"
                                                : "not a JSON value");
  if (look() == '.') {
    scratch_ += static_cast<char>(get());
    if (!digits()) return fail("a digit must follow the decimal point");
  }
  if (look() == 'e' || look() == 'E') {
    scratch_ += static_cast<char>(get());
    if (look() == '+' || look() == '-') scratch_ += static_cast<char>(get());
    if (!digits()) return fail("a digit must follow the exponent");
  }
  *out = strtod(scratch_.c_str(), nullptr);
  if (!isfinite(*out)) return fail_at(start, "a number beyond the range of a double");
  return true;
}

bool JsonReader::hex4(unsigned long long escape_at, unsigned *code) {
  *code = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = get();
    const char *digits = "0123456789abcdef";
    const char *found =
        c > 0 && c < 0x80 ? strchr(digits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c) : nullptr;
    if (c == EOF) note_cut();
    if (found == nullptr) return fail_at(escape_at, "\\u needs four hex digits");
    *code = *code * 16 + static_cast<unsigned>(found - digits);
  }
  return true;
}

namespace {

bool is_high_surrogate(unsigned code) { return code >= 0xd800 && code <= 0xdbff; }
bool is_low_surrogate(unsigned code) { return code >= 0xdc00 && code <= 0xdfff; }

}  // namespace

bool JsonReader::escape(std::string *out) {
  const unsigned long long start = offset_ - 1;  // the backslash
  const int c = get();
  const char *from = "\"\\/bfnrt";
  const char *to = "\"\\/\b\f\n\r\t";
  const char *found = c > 0 && c < 0x80 ? strchr(from, c) : nullptr;
  if (found != nullptr) {
    *out += to[found - from];
    return true;
  }
  if (c == EOF) note_cut();
  if (c != 'u') return fail_at(start, c == EOF ? "the text ends inside a string"
                                               : "unknown escape");
  unsigned code = 0;
  if (!hex4(start, &code)) return false;
  // A surrogate that is not half of a pair names no character: it is told as U+FFFD, and what
  // follows a lone high half is read on its own.
  while (is_high_surrogate(code) && look() == '\\') {
    const unsigned long long second = offset_;
    get();
    if (look() != 'u') {
      append_utf8(kUtf8Replacement, out);
      return escape(out);
    }
    get();
    unsigned low = 0;
    if (!hex4(second, &low)) return false;
    if (is_low_surrogate(low)) {
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
      break;
    }
    append_utf8(kUtf8Replacement, out);
    code = low;
  }
  if (is_high_surrogate(code) || is_low_surrogate(code)) code = kUtf8Replacement;
  append_utf8(code, out);
  return true;
}

bool JsonReader::read_string(std::string *out) {
  out->clear();
  get();  // the opening quote
  for (;;) {
    const int c = get();
    if (c == EOF) {
      note_cut();
      return fail("the text ends inside a string");
    }
    if (c == '"') return true;
    if (c < 0x20) return fail_at(offset_ - 1, "a control character inside a string");
    if (c != '\\') *out += static_cast<char>(c);
    else if (!escape(out)) return false;
  }
}

bool JsonReader::skip(int depth) {
  switch (peek()) {
    case JsonKind::kObject: {
      if (!enter(depth)) return false;
      bool first = true;
      while (next_member(&first, &scratch_))
        if (!skip(depth + 1)) return false;
      return !failed();
    }
    case JsonKind::kArray: {
      if (!enter(depth)) return false;
      bool first = true;
      while (next_item(&first))
        if (!skip(depth + 1)) return false;
      return !failed();
    }
    case JsonKind::kString: return read_string(&scratch_);
    case JsonKind::kNumber: {
      double ignored;
      return read_number(&ignored);
    }
    case JsonKind::kBool: {
      bool ignored;
      return read_bool(&ignored);
    }
    case JsonKind::kNull: return expect_literal("null");
    case JsonKind::kNone: break;
  }
  if (failed()) return false;
  if (look() == EOF) {
    note_cut();
    return fail("the text ends where a value belongs");
  }
  return fail("not a JSON value");
}

bool JsonReader::at_end() {
  if (failed()) return false;
  skip_space();
  return look() == EOF || fail("text after the value");
}

}  // namespace zamto_msg
