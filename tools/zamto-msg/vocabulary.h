// vocabulary.h - modules and message types by name or number, from the library's own tables.
#ifndef ZAMTO_MSG_VOCABULARY_H
#define ZAMTO_MSG_VOCABULARY_H

#include <string>
#include <vector>

#include "zamto_os_api.h"

namespace zamto_msg {

struct Module {
  uint32 id;
  int queue_index;
  const char *name;
};

struct MessageType {
  int32 value;
  const char *name;
};

std::vector<Module> all_modules();
std::vector<MessageType> all_message_types();

// "IPE", "ZAMTO_MODULE_IPE" (any case) or its id ("2", "0x2"); false for anything else.
bool parse_module(const char *text, uint32 *id);
// "IPE_RUN_PF", "MSG_TYPE_IPE_RUN_PF" (any case) or any 32-bit number; false otherwise.
bool parse_message_type(const char *text, int32 *value);

// The module's name, or "0xN" for a value that names none.
std::string module_label(uint32 id);
// The message type's name, or its number for a value that names none.
std::string type_label(int32 value);

// The module's short name ("IPE"), as the monitor shows modules; "0xN" for none.
std::string module_name(uint32 id);

// text as the inside of a JSON string: quotes, backslashes and control characters escaped.
std::string json_escaped(const std::string &text);

// The queue's pipe path as the library builds it.
std::string pipe_path(uint32 module_id);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_VOCABULARY_H
