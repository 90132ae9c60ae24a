#include "xml_text.h"

#include <vector>

namespace zamto_msg {
namespace {

constexpr unsigned kReplacement = 0xfffd;

// The bytes at `text[*at]` as one character, stepping past them; U+FFFD for a byte that
// starts no UTF-8 sequence or a sequence cut, overlong, a surrogate or beyond U+10FFFF.
unsigned next_char(const std::string &text, size_t *at) {
  const unsigned char lead = static_cast<unsigned char>(text[(*at)++]);
  if (lead < 0x80) return lead;
  int more;
  unsigned code, least;
  if (lead >= 0xc2 && lead <= 0xdf) {
    more = 1, code = lead & 0x1fu, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    more = 2, code = lead & 0x0fu, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    more = 3, code = lead & 0x07u, least = 0x10000;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < more; ++i) {
    if (*at >= text.size()) return kReplacement;
    const unsigned char next = static_cast<unsigned char>(text[*at]);
    if ((next & 0xc0) != 0x80) return kReplacement;  // that byte starts what follows
    code = code << 6 | (next & 0x3fu);
    ++*at;
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return kReplacement;
  return code;
}

bool allowed_in_xml(unsigned code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  const bool noncharacter = (code & 0xfffe) == 0xfffe || (code >= 0xfdd0 && code <= 0xfdef);
  return !noncharacter;
}

std::vector<unsigned> chars_of(const std::string &text) {
  std::vector<unsigned> chars;
  for (size_t at = 0; at < text.size();) {
    const unsigned code = next_char(text, &at);
    chars.push_back(allowed_in_xml(code) ? code : kReplacement);
  }
  return chars;
}

void put_utf8(unsigned code, std::string *out) {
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

}  // namespace

std::string xml_text(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned code : chars_of(text)) {
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: put_utf8(code, &out);
    }
  }
  return out;
}

std::string shortened(const std::string &text, size_t max_chars) {
  const std::vector<unsigned> chars = chars_of(text);
  std::string out;
  if (chars.size() <= max_chars || max_chars < 3) {
    for (const unsigned code : chars) put_utf8(code, &out);
    return out;
  }
  const size_t head = (max_chars - 1) / 2, tail = max_chars - 1 - head;
  for (size_t i = 0; i < head; ++i) put_utf8(chars[i], &out);
  put_utf8(0x2026, &out);  // the ellipsis
  for (size_t i = chars.size() - tail; i < chars.size(); ++i) put_utf8(chars[i], &out);
  return out;
}

double text_width(const std::string &text) {
  double width = 0;
  // Generous, so that a label is never cut: Latin capitals are the widest common letters;
  // wide scripts and emoji take about a full em.
  for (const unsigned code : chars_of(text)) width += code < 0x1100 ? 8.0 : 13.0;
  return width;
}

}  // namespace zamto_msg
