// chart.h - zamto-msg chart: a timeline the monitor wrote, drawn as a sequence chart.
#ifndef ZAMTO_MSG_CHART_H
#define ZAMTO_MSG_CHART_H

#include "zamto_tool_cli.h"

namespace zamto_msg {

// Reads the timeline at `timeline_path` and writes its SVG to `svg_path` (standard output when
// null); exit status, 1 after one line when a file cannot be read or written or is no timeline.
int chart(const zamto_tool::Tool &tool, const char *timeline_path, const char *svg_path);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CHART_H
