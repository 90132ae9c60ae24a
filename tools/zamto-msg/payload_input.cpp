/*
 * Turns a payload given as hex text or as a file into raw bytes. The two readers are independent:
 * parse_hex leaves reporting bad input to its caller, while read_payload_file prints its own
 * reason.
 */
#include "payload_input.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "zamto_tool_cli.h"

namespace zamto_msg {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_hex(const char *text, std::string *bytes) {
  bytes->clear();
  for (const char *p = text; *p != '\0';) {
    if (isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    const int high = digit_value(p[0]);
    // p[1] is read only after a valid first digit, so a lone last digit meets the terminator, gets
    // -1 and fails without a read past the end.
    const int low = high < 0 ? -1 : digit_value(p[1]);
    if (low < 0) return false;
    bytes->push_back(static_cast<char>(high << 4 | low));
    p += 2;
  }
  return true;
}

bool read_payload_file(const zamto_tool::Tool &tool, const char *path, size_t limit,
                       std::string *bytes) {
  FILE *file = zamto_tool::open_input(tool, path, "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char chunk[4096];
  size_t got;
  // Goes on at exactly limit bytes, since only one more read tells the end of the file from
  // excess.
  while (bytes->size() <= limit && (got = fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes->append(chunk, got);
  // Kept before close_input, which may change errno.
  const int read_error = ferror(file) ? errno : 0;
  zamto_tool::close_input(file);
  if (read_error != 0) {
    zamto_tool::failure(tool, zamto_tool::input_name(path), read_error);
    return false;
  }
  if (bytes->size() > limit) {
    fprintf(stderr, "%s: %s: more than %zu bytes, too long for one record\n", tool.name,
            zamto_tool::input_name(path), limit);
    return false;
  }
  return true;
}

}  // namespace zamto_msg
