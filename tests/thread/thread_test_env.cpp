/*
 * Takes entries of the library's thread table through its create, start and exit calls and lets
 * tests watch them from outside. Entry flags are read under the library's thread mutex, and
 * changes are awaited by polling: eventually gives up at a deadline, while exit_once_awaited spins
 * inside a started thread until a waiter has claimed it. The remaining helpers build names and
 * match log text around a varying line number.
 */
#include "thread_test_env.h"

#include <sched.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace zamto_test {

zamto_thread_s_type *start_thread(const char *name, void *(*routine)(void *), void *arg,
                                  std::optional<LogCapture> *log) {
  zamto_thread_s_type *entry = zamto_thread_create(0, 0, name);
  if (entry == nullptr) {
    ADD_FAILURE() << "no entry for " << name;
    return nullptr;
  }
  if (log != nullptr) log->emplace();
  // A null arg becomes the entry, so a routine cannot be handed null through this helper.
  if (zamto_thread_start(entry, routine, arg != nullptr ? arg : entry) != 0) {
    ADD_FAILURE() << "thread " << name << " did not start";
    return nullptr;
  }
  return entry;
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
  // Asks once more, so a condition that came true during the last sleep still counts; done must
  // bear repeated calls.
  return done();
}

void *exit_at_once(void *handle) {
  zamto_thread_exit(static_cast<zamto_thread_s_type *>(handle), handle);
  return nullptr;
}

void exit_once_awaited(zamto_thread_s_type *entry, void *retval) {
  while (entry_detaches_on_exit(entry)) sched_yield();
  zamto_thread_exit(entry, retval);
  __builtin_unreachable();
}

bool is_text_around_line_number(const std::string &text, const std::string &prefix,
                                const std::string &suffix) {
  // Demands at least one character between the two, and keeps the subtractions below from wrapping
  // around.
  if (text.size() <= prefix.size() + suffix.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

std::string name_of_length(size_t length) {
  std::string name;
  // The letters repeat after z: a length of 28 ends in "zab".
  for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
  return name;
}

}  // namespace zamto_test
