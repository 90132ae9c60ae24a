// stats_command.h - zamto-msg stats: the figures of a run, from its timeline or its capture.
#ifndef ZAMTO_MSG_STATS_COMMAND_H
#define ZAMTO_MSG_STATS_COMMAND_H

#include "zamto_tool_cli.h"

namespace zamto_msg {

// Reads `file` ("-" for standard input), a timeline or a capture told apart by its first byte,
// and prints its figures as a table, or JSON; exit status.
int stats(const zamto_tool::Tool &tool, const char *file, bool json);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_STATS_COMMAND_H
