// commands.h - the queue commands of zamto-msg: names, send and listen.
#ifndef ZAMTO_MSG_COMMANDS_H
#define ZAMTO_MSG_COMMANDS_H

#include <string>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace zamto_msg {

// Lists the modules and message types; exit status.
int list_names(bool json);

struct Outgoing {
  uint32 from = 0;
  uint32 to = 0;
  int32 type = 0;
  std::string payload;
};

// Readies this process to send: the library started, SIGPIPE ignored.
void start_sending();
// Sends a record made ready (the library takes it); 0 when the library wrote it, else 1 after
// saying why.
int send_prepared(const zamto_tool::Tool &tool, uint32 to, zamto_msg_s_type *msg);
// Sends one record; 0 when the library wrote it, else 1 after saying why.
int send_record(const zamto_tool::Tool &tool, const Outgoing &record);

struct ListenOptions {
  long count = 0;          // records printed before stopping; 0 until stopped
  bool json = false;       // one JSON object per record
  bool take_over = false;  // create the queue even while another process holds it
};

// Creates MODULE's queue and prints what arrives; refuses (1) while another process holds it,
// unless told to take it over.
int listen(const zamto_tool::Tool &tool, uint32 module, const ListenOptions &options);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_COMMANDS_H
