// payload_input.h - the bytes `zamto-msg send` puts after the header.
#ifndef ZAMTO_MSG_PAYLOAD_INPUT_H
#define ZAMTO_MSG_PAYLOAD_INPUT_H

#include <string>

#include "zamto_tool_cli.h"

namespace zamto_msg {

// Pairs of hex digits, white space between pairs allowed ("01 02 ff"); false for anything else.
bool parse_hex(const char *text, std::string *bytes);

// The whole of PATH ("-" for standard input), at most `limit` bytes; false after the reason was
// printed ("TOOL: FILE: reason").
bool read_payload_file(const zamto_tool::Tool &tool, const char *path, size_t limit,
                       std::string *bytes);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_PAYLOAD_INPUT_H
