// checker.h - finds every setting line of a configuration file that does not take effect as
// written, reading the file in the same pieces and with the same parser as the library.
#ifndef ZAMTO_CONF_TOOL_CHECKER_H
#define ZAMTO_CONF_TOOL_CHECKER_H

#include <stdio.h>

#include <string>
#include <vector>

namespace zamto_conf_tool {

struct Finding {
  unsigned line;  // the file's line number, from 1
  std::string text;
};

// Reads file to its end. Returns false on a read error. The findings come in line order;
// none of them shows the password.
bool check_file(FILE *file, std::vector<Finding> &findings);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_CHECKER_H
