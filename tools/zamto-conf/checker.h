// checker.h - reads a configuration file into a record by the library's own rules, and finds
// every setting line that does not take effect as written.
#ifndef ZAMTO_CONF_TOOL_CHECKER_H
#define ZAMTO_CONF_TOOL_CHECKER_H

#include <stdio.h>

#include <string>
#include <vector>

#include "zamto_os_api.h"

namespace zamto_conf_tool {

struct Finding {
  unsigned line;  // the file's line number, from 1
  std::string text;
};

// The most findings kept: a stream of bad lines must not take all memory.
constexpr size_t kMaxShownFindings = 1000;

struct Findings {
  std::vector<Finding> shown;  // the first kMaxShownFindings, in line order
  unsigned long long not_shown = 0;  // how many more there are
  bool empty() const { return shown.empty(); }
};

// Fills record from file as the library's start-up fills zamto_conf (defaults, the file, the
// range limits), reading file to its end. Returns false on a read error. No finding shows the
// password.
bool check_file(FILE *file, zamto_conf_s_type &record, Findings &findings);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_CHECKER_H
