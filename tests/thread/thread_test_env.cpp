#include "thread_test_env.h"

#include <chrono>
#include <thread>

#include "test_env.h"

namespace zamto_test {

void start_library(int debug_level) {
  TempDir dir;
  set_conf_path(dir.write("zamto_os.conf", "DEBUG_LEVEL = " + std::to_string(debug_level) + "\n"));
  zamto_common_init();
}

bool entry_in_use(const zamto_thread_s_type *entry) {
  pthread_mutex_lock(&zamto_os_data.thread_mutex);
  const bool in_use = entry->in_use != 0;
  pthread_mutex_unlock(&zamto_os_data.thread_mutex);
  return in_use;
}

bool entry_detaches_on_exit(const zamto_thread_s_type *entry) {
  pthread_mutex_lock(&zamto_os_data.thread_mutex);
  const bool detaches = entry->detach_on_exit != 0;
  pthread_mutex_unlock(&zamto_os_data.thread_mutex);
  return detaches;
}

bool eventually(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

void *exit_at_once(void *handle) {
  zamto_thread_exit(static_cast<zamto_thread_s_type *>(handle), handle);
  return nullptr;
}

std::string name_of_length(size_t length) {
  std::string name;
  for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
  return name;
}

}  // namespace zamto_test
