#include "xml_text.h"

#include <vector>

#include "utf8.h"

namespace zamto_msg {
namespace {

bool allowed_in_xml(unsigned code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  const bool noncharacter = (code & 0xfffe) == 0xfffe || (code >= 0xfdd0 && code <= 0xfdef);
  return !noncharacter;
}

std::vector<unsigned> chars_of(const std::string &text) {
  std::vector<unsigned> chars;
  for (size_t at = 0; at < text.size();) {
    const unsigned code = next_utf8_char(text, &at);
    chars.push_back(allowed_in_xml(code) ? code : kUtf8Replacement);
  }
  return chars;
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
      default: append_utf8(code, &out);
    }
  }
  return out;
}

std::string shortened(const std::string &text, size_t max_chars) {
  const std::vector<unsigned> chars = chars_of(text);
  std::string out;
  if (chars.size() <= max_chars || max_chars < 3) {
    for (const unsigned code : chars) append_utf8(code, &out);
    return out;
  }
  const size_t head = (max_chars - 1) / 2, tail = max_chars - 1 - head;
  for (size_t i = 0; i < head; ++i) append_utf8(chars[i], &out);
  append_utf8(0x2026, &out);  // the ellipsis
  for (size_t i = chars.size() - tail; i < chars.size(); ++i) append_utf8(chars[i], &out);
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
