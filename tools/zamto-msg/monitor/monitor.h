// monitor.h - zamto-msg monitor: every event of the modules in this queue layout, live.
#ifndef ZAMTO_MSG_MONITOR_H
#define ZAMTO_MSG_MONITOR_H

#include <vector>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace zamto_msg {

struct MonitorRequest {
  bool json = false;
  const char *timeline = nullptr;  // Trace Event JSON file written as events come, or null
  unsigned long long timeline_size = 0;  // the timeline's most bytes; 0 no limit
  long count = 0;                  // events shown before stopping; 0 until stopped
  long payload = 0;                // bytes of each record after its header shown; 0 none
  std::vector<uint32> modules;     // shows only events about these; all when empty
};

// The timeline's size limit: bytes, or with a suffix k, M or G (powers of 1024); false for
// anything else or less than kLeastTimelineSize.
constexpr unsigned long long kLeastTimelineSize = 4096;
bool parse_timeline_size(const char *text, unsigned long long *size);

// Watches until `count` events were shown or SIGINT/SIGTERM/SIGHUP; exit status.
int monitor(const zamto_tool::Tool &tool, const MonitorRequest &request);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_MONITOR_H
