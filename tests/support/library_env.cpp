/*
 * Starts the library with a test's settings and counts the used entries of its memory table.
 */
#include "library_env.h"

#include <pthread.h>
#include <stdio.h>

namespace zamto_test {

void start_library(int debug_level) {
  zamto_common_init();
  zamto_conf.DEBUG_LEVEL = debug_level;
}

void start_library(const std::string &pipe_dir, int debug_level) {
  start_library(debug_level);
  if (pipe_dir.empty()) return;
  // With pipe_dir "/tmp/a", queue 3 gets the pipe "/tmp/a/zamto_pipe_3".
  const std::string prefix = pipe_dir + "/zamto_pipe_";
  snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s",
           prefix.c_str());
}

size_t live_block_count() {
  // The timer mutex is taken before the memory mutex and released after it; keep this order in
  // anything that holds both.
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  const size_t count = entries_in_use(zamto_os_data.mem_table);
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  return count;
}

size_t entries_in_use(const zamto_mem_entry_s_type (&table)[ZAMTO_MEM_TABLE_SIZE]) {
  size_t count = 0;
  for (const auto &entry : table) count += entry.in_use;
  return count;
}

}  // namespace zamto_test
