// record.h - fills zamto_conf from a file the way the library does at start-up.
#ifndef ZAMTO_CONF_TOOL_RECORD_H
#define ZAMTO_CONF_TOOL_RECORD_H

#include <stddef.h>

// The path the library reads, defined by the tool itself (conf_path.cpp).
extern "C" char LOC_PATH_ZAMTO_CONF[];

namespace zamto_conf_tool {

// The longest path the library takes whole.
constexpr size_t kMaxPathLength = 255;

// The path the library reads when no file is named.
const char *builtin_path();

// Points the library at path (at most kMaxPathLength characters) and runs its configuration
// start-up, with its log lines silenced.
void load_record(const char *path);

}  // namespace zamto_conf_tool

#endif  // ZAMTO_CONF_TOOL_RECORD_H
