// chart.h - zamto-msg chart: a timeline the monitor wrote, drawn as a sequence chart in pages.
#ifndef ZAMTO_MSG_CHART_H
#define ZAMTO_MSG_CHART_H

#include <stddef.h>

#include <string>
#include <vector>

#include "zamto_tool_cli.h"

namespace zamto_msg {

struct ChartRequest {
  const char *timeline = nullptr;  // "-" for standard input
  const char *svg = nullptr;       // the first page's file; standard output when null
  const char *from_ms = nullptr;   // the window, in milliseconds from the timeline's start
  const char *to_ms = nullptr;
  std::vector<const char *> modules;  // the modules to keep; all when empty
};

// The name of page `index` (from 0) when the first page goes to `svg`: FILE itself, then
// FILE-2.svg, FILE-3.svg... with FILE's ".svg" ending taken off first.
std::string page_file(const std::string &svg, size_t index);

// Reads the timeline and writes its pages; exit status: 1 after one line when a file cannot
// be read or written or is no timeline, 2 after a usage error on `cli` for a bad window.
int chart(zamto_tool::CommandLine &cli, const zamto_tool::Tool &tool, const ChartRequest &request);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CHART_H
