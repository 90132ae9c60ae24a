// library_env.h - a started library in a test process, and what the tests read back from it.
#ifndef ZAMTO_TEST_LIBRARY_ENV_H
#define ZAMTO_TEST_LIBRARY_ENV_H

#include <stddef.h>

#include <string>

#include "zamto_os_api.h"

namespace zamto_test {

// Starts the library, then sets DEBUG_LEVEL (the start-up logs at the configured level).
void start_library(int debug_level = 2);
// The same, with the queue pipes at pipe_dir + "/zamto_pipe_<index>"; an empty pipe_dir keeps
// the built-in prefix.
void start_library(const std::string &pipe_dir, int debug_level = 2);

// Tracked blocks in use, counted under the timer and memory mutexes. The timer thread holds the
// timer mutex from a send until its next wait, so the node of the timer that fired last has
// been released by then too.
size_t live_block_count();
// The entries in use in a table laid out like the library's memory table.
size_t entries_in_use(const zamto_mem_entry_s_type (&table)[ZAMTO_MEM_TABLE_SIZE]);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_LIBRARY_ENV_H
