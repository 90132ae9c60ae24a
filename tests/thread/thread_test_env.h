// thread_test_env.h - starting the library and watching thread entries in the thread tests.
#ifndef ZAMTO_TEST_THREAD_TEST_ENV_H
#define ZAMTO_TEST_THREAD_TEST_ENV_H

#include <functional>
#include <optional>
#include <string>

#include "library_env.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace zamto_test {

// An entry's in_use and detach_on_exit, read under the thread-table mutex as the library does.
bool entry_in_use(const zamto_thread_s_type *entry);
bool entry_detaches_on_exit(const zamto_thread_s_type *entry);

// Polls until done() holds or several seconds have passed; returns done().
bool eventually(const std::function<bool()> &done);

// Reserves an entry named `name` (flag 0, the default stack) and starts `routine` on it with
// `arg`, or with the entry's own handle when arg is null. With `log`, the capture begins between
// the two steps, so that it holds the start's lines and not the reservation's. Null, and a
// test failure, when either step fails.
zamto_thread_s_type *start_thread(const char *name, void *(*routine)(void *), void *arg = nullptr,
                                  std::optional<LogCapture> *log = nullptr);

// A start routine that ends its thread through the registry with its argument as the return
// value; the argument is the handle.
void *exit_at_once(void *handle);

// Whether text is prefix, then a decimal number (a source line), then suffix, exactly.
bool is_text_around_line_number(const std::string &text, const std::string &prefix,
                                const std::string &suffix);

// Ends the calling registered thread through the registry once a waiter has claimed it, so
// that the waiter's join, not the thread, reclaims it.
[[noreturn]] void exit_once_awaited(zamto_thread_s_type *entry, void *retval);

// A text of `length` characters.
std::string name_of_length(size_t length);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_THREAD_TEST_ENV_H
