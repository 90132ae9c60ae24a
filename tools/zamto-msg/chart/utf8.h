// utf8.h - characters to UTF-8 and back, for text that must come out valid whatever came in.
#ifndef ZAMTO_MSG_UTF8_H
#define ZAMTO_MSG_UTF8_H

#include <stddef.h>

#include <string>

namespace zamto_msg {

// U+FFFD, told where no character can be.
constexpr unsigned kUtf8Replacement = 0xfffd;

// Appends the character `code` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(unsigned code, std::string *out);

// The bytes at `text[*at]` as one character, stepping past them; U+FFFD for a byte that
// starts no UTF-8 sequence or a sequence cut, overlong, a surrogate or beyond U+10FFFF.
unsigned next_utf8_char(const std::string &text, size_t *at);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_UTF8_H
