#include "utf8.h"

namespace zamto_msg {

void append_utf8(unsigned code, std::string *out) {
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

unsigned next_utf8_char(const std::string &text, size_t *at) {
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
    return kUtf8Replacement;
  }
  for (int i = 0; i < more; ++i) {
    if (*at >= text.size()) return kUtf8Replacement;
    const unsigned char next = static_cast<unsigned char>(text[*at]);
    if ((next & 0xc0) != 0x80) return kUtf8Replacement;  // that byte starts what follows
    code = code << 6 | (next & 0x3fu);
    ++*at;
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return kUtf8Replacement;
  return code;
}

}  // namespace zamto_msg
