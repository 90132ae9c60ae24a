// printed.h - printf into a std::string, for the tools' short lines and fragments.
#ifndef ZAMTO_TOOL_PRINTED_H
#define ZAMTO_TOOL_PRINTED_H

#include <string>

namespace zamto_tool {

// The text that printf would write for `format`; cut at 255 characters, which no tool's
// fragment reaches.
std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zamto_tool

#endif  // ZAMTO_TOOL_PRINTED_H
