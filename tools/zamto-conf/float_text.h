// float_text.h - how the tool writes a float.
#ifndef ZAMTO_CONF_TOOL_FLOAT_TEXT_H
#define ZAMTO_CONF_TOOL_FLOAT_TEXT_H

#include <string>

namespace zamto_conf_tool {

// The shortest text that reads back as the same float.
std::string format_float(float value);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_FLOAT_TEXT_H
