// xml_text.h - any bytes as text an XML 1.0 parser accepts, and how wide that text draws.
#ifndef ZAMTO_MSG_XML_TEXT_H
#define ZAMTO_MSG_XML_TEXT_H

#include <stddef.h>

#include <string>

namespace zamto_msg {

// `text` escaped for element content and attribute values: markup characters as entities;
// bytes that are not UTF-8, control characters other than tab and line ends, and
// noncharacters (U+FFFE, U+FFFF, U+FDD0...) as U+FFFD.
std::string xml_text(const std::string &text);

// The characters of `text`, shortened to `max_chars` with an ellipsis in the middle when
// longer (as a sanitised string, ready for xml_text).
std::string shortened(const std::string &text, size_t max_chars);

// About how many pixels `text` takes at the chart's 12 px sans-serif.
double text_width(const std::string &text);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_XML_TEXT_H
