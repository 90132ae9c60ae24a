/*
 * Parses JSON text by recursive descent into a tree of JsonValue and offers lookups on the
 * finished tree. One read position moves forward through the text; value() picks a reader by the
 * next byte, and arrays and objects call value() again for their entries. Readers return false at
 * the first error, and since each caller passes that straight up, the message set first is the one
 * reported. Callers skip white space before a value, so the readers start on its first byte.
 */
#include "json_reader.h"

#include <stdlib.h>
#include <string.h>

namespace zamto_msg {

// Searches in file order, so the first of two members with the same name wins. The pointer leads
// into this object and lasts only while its members stay unchanged.
const JsonValue *JsonValue::member(const char *name) const {
  if (kind != Kind::kObject) return nullptr;
  for (const auto &m : members)
    if (m.first == name) return &m.second;
  return nullptr;
}

// A missing member, one of another kind and an empty string all give the same result; use member()
// where the difference matters.
std::string JsonValue::string_member(const char *name) const {
  const JsonValue *value = member(name);
  return value != nullptr && value->kind == Kind::kString ? value->text : "";
}

namespace {

class Parser {
 public:
  Parser(const std::string &text, std::string *error) : text_(text), error_(error) {}

  bool document(JsonValue *out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return at_end() || fail("text after the value");
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  // Positions are reported counting from 1, so an error at offset 0 reads "byte 1". Returning
  // false lets a reader fail in a single return statement.
  bool fail(const char *what) { return fail_at(pos_, what); }
  bool fail_at(size_t pos, const char *what) {
    *error_ = "byte " + std::to_string(pos + 1) + ": " + what;
    return false;
  }

  void skip_space() {
    while (!at_end() && strchr(" \t\r\n", text_[pos_]) != nullptr) ++pos_;
  }

  bool literal(const char *word) {
    const size_t length = strlen(word);
    if (text_.compare(pos_, length, word) != 0) return fail("not a JSON value");
    pos_ += length;
    return true;
  }

  bool value(JsonValue *out, int depth) {
    // The outermost value has depth 0 and scalars count too: 64 nested arrays pass when the
    // innermost is empty, but an item inside it would have depth 64 and is refused.
    if (depth >= kJsonMaxDepth) return fail("nested too deeply");
    switch (peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': out->kind = JsonValue::Kind::kString; return string(&out->text);
      case 't': out->kind = JsonValue::Kind::kBool; out->boolean = true; return literal("true");
      case 'f': out->kind = JsonValue::Kind::kBool; return literal("false");
      case 'n': out->kind = JsonValue::Kind::kNull; return literal("null");
      case '\0': if (at_end()) return fail("the text ends where a value belongs");
                 return fail("not a JSON value");
      default: return number(out);
    }
  }

  // Walks "open item (, item)* close" with `item` reading one entry.
  template <typename Item>
  bool sequence(char close, Item item) {
    ++pos_;
    skip_space();
    if (peek() == close) {
      ++pos_;
      return true;
    }
    // After a comma another entry is required, so "[1,]" fails: the item reader meets the bracket
    // where a value belongs.
    for (;;) {
      skip_space();
      if (!item()) return false;
      skip_space();
      if (peek() == close) {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail(close == ']' ? "expected , or ]" : "expected , or }");
      ++pos_;
    }
  }

  bool array(JsonValue *out, int depth) {
    out->kind = JsonValue::Kind::kArray;
    return sequence(']', [&] {
      // The entry is parsed in place. The pointer to it stays valid because the nested call grows
      // only the entry's own vectors, not this one.
      out->items.emplace_back();
      return value(&out->items.back(), depth + 1);
    });
  }

  bool object(JsonValue *out, int depth) {
    out->kind = JsonValue::Kind::kObject;
    return sequence('}', [&] {
      if (peek() != '"') return fail("expected a member name");
      out->members.emplace_back();
      if (!string(&out->members.back().first)) return false;
      skip_space();
      if (peek() != ':') return fail("expected :");
      ++pos_;
      skip_space();
      return value(&out->members.back().second, depth + 1);
    });
  }

  bool number(JsonValue *out) {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t first = pos_;
      while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > first;
    };
    if (peek() == '-') ++pos_;
    // A leading zero ends the integer part. In "01" the number is 0 and the 1 is left over, which
    // the caller then refuses.
    if (peek() == '0') ++pos_;
    else if (!digits()) return fail("not a JSON value");
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return fail("a digit must follow the decimal point");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return fail("a digit must follow the exponent");
    }
    out->kind = JsonValue::Kind::kNumber;
    out->text = text_.substr(start, pos_ - start);
    out->number = strtod(out->text.c_str(), nullptr);
    return true;
  }

  // Four hex digits of an escape that starts at `escape_start`.
  bool hex4(size_t escape_start, unsigned *code) {
    if (pos_ + 4 > text_.size()) return fail_at(escape_start, "\\u needs four hex digits");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      const char *digits = "0123456789abcdef";
      const char *found = strchr(digits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
      // strchr() also finds the terminating NUL of the digit list, so a NUL byte in the text has
      // to be ruled out separately.
      if (c == '\0' || found == nullptr) return fail_at(escape_start, "\\u needs four hex digits");
      *code = *code * 16 + static_cast<unsigned>(found - digits);
    }
    return true;
  }

  // Writes one code point as one to four bytes: 0xe9 becomes 0xc3 0xa9. escape() has already dealt
  // with surrogates, which must not be encoded on their own.
  static void put_utf8(unsigned code, std::string *out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xc0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xe0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      *out += static_cast<char>(0xf0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  bool escape(std::string *out) {
    const size_t start = pos_ - 1;  // the backslash
    const char c = peek();
    ++pos_;
    const char *from = "\"\\/bfnrt";
    const char *to = "\"\\/\b\f\n\r\t";
    const char *found = c != '\0' ? strchr(from, c) : nullptr;
    if (found != nullptr) {
      *out += to[found - from];
      return true;
    }
    if (c != 'u') return fail_at(start, "unknown escape");
    unsigned code = 0;
    if (!hex4(start, &code)) return false;
    if (code >= 0xdc00 && code <= 0xdfff) return fail_at(start, "a low surrogate alone");
    if (code >= 0xd800 && code <= 0xdbff) {
      unsigned low = 0;
      if (text_.compare(pos_, 2, "\\u") != 0) return fail_at(start, "a high surrogate alone");
      pos_ += 2;
      // The position passed is that of the second backslash, so bad digits in the low half are
      // reported there and not at the first escape.
      if (!hex4(pos_ - 2, &low)) return false;
      if (low < 0xdc00 || low > 0xdfff) return fail_at(start, "a high surrogate alone");
      // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    put_utf8(code, out);
    return true;
  }

  bool string(std::string *out) {
    ++pos_;
    for (;;) {
      if (at_end()) return fail("the text ends inside a string");
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
      // for control characters below.
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("a control character inside a string");
      ++pos_;
      if (c != '\\') *out += static_cast<char>(c);
      else if (!escape(out)) return false;
    }
  }

  const std::string &text_;
  std::string *error_;
  size_t pos_ = 0;
};

}  // namespace

// Clears what an earlier parse left in out. After a failure out may hold the part read so far, so
// use it only when this returns true.
bool parse_json(const std::string &text, JsonValue *out, std::string *error) {
  *out = JsonValue();
  return Parser(text, error).document(out);
}

}  // namespace zamto_msg
