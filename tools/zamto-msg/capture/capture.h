// capture.h - zamto-msg capture: every tap event of the layout into a pcapng file, with each
// send's and receive's whole record, written as it comes.
#ifndef ZAMTO_MSG_CAPTURE_H
#define ZAMTO_MSG_CAPTURE_H

#include <vector>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace zamto_msg {

struct CaptureRequest {
  const char *file = nullptr;   // "-" for standard output
  long count = 0;               // events captured before stopping; 0 until stopped
  std::vector<uint32> modules;  // only events about these; all when empty
};

// Captures until `count` events or SIGINT/SIGTERM/SIGHUP; exit status.
int capture(const zamto_tool::Tool &tool, const CaptureRequest &request);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CAPTURE_H
