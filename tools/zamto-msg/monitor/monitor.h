// monitor.h - zamto-msg monitor: every event of the modules in this queue layout, live.
#ifndef ZAMTO_MSG_MONITOR_H
#define ZAMTO_MSG_MONITOR_H

#include <vector>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace zamto_msg {

struct MonitorRequest {
  bool json = false;
  const char *timeline = nullptr;  // Trace Event JSON file written at the end, or null
  long count = 0;                  // events shown before stopping; 0 until stopped
  std::vector<uint32> modules;     // shows only events about these; all when empty
};

// Watches until `count` events were shown or SIGINT/SIGTERM/SIGHUP; exit status.
int monitor(const zamto_tool::Tool &tool, const MonitorRequest &request);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_MONITOR_H
