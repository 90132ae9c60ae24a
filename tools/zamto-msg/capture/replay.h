// replay.h - zamto-msg replay: the records a capture saw sent to one module, sent into its
// running queue again, each as captured, with their original spacing.
#ifndef ZAMTO_MSG_REPLAY_H
#define ZAMTO_MSG_REPLAY_H

#include <vector>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace zamto_msg {

struct ReplayRequest {
  const char *capture = nullptr;  // "-" for standard input
  uint32 to = 0;                  // the module whose queue gets the records
  double speed = 1;               // spacing divided by this
  std::vector<int32> types;       // only these message types; all when empty
};

// Reads the whole capture first (a damaged one is refused with one line saying where, and
// nothing is sent), then sends; exit status.
int replay(const zamto_tool::Tool &tool, const ReplayRequest &request);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_REPLAY_H
