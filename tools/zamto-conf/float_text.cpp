/*
 * Tries 6, 7 and 8 significant digits until strtof gives the same float back, else uses 9, which
 * identify any finite float.
 */
#include "float_text.h"

#include <stdio.h>
#include <stdlib.h>

namespace zamto_conf_tool {

std::string format_float(float value) {
  char text[48];
  for (int digits = 6; digits < 9; ++digits) {
    snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
    if (strtof(text, nullptr) == value) return text;
  }
  snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

}  // namespace zamto_conf_tool
