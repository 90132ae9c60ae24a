// queue_test_env.h - what the queue tests share: a started library with its pipes in a folder
// of the test's own, leak probes, child processes and the records the tests exchange.
#ifndef ZAMTO_TEST_QUEUE_TEST_ENV_H
#define ZAMTO_TEST_QUEUE_TEST_ENV_H

#include <sys/types.h>

#include <functional>
#include <string>

#include "library_env.h"
#include "traffic.h"
#include "zamto_os_api.h"

namespace zamto_test {

// The pipe path of a queue index under the current prefix.
std::string pipe_path_of(int index);

// Runs body in a child process that ends with its result; the child may not use gtest.
pid_t run_child(const std::function<int()> &body);
// Waits for the child: its exit code, or 128 + the signal that ended it.
int wait_child(pid_t pid);

// A one-way pipe for "go" and "ready" signals between processes.
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal &) = delete;
  Signal &operator=(const Signal &) = delete;
  void raise();          // one byte
  void stop_raising();   // the waiting side drops its write end
  bool wait();           // true when a byte came, false when every raiser went away
 private:
  int fds_[2];
};

}  // namespace zamto_test

#endif  // ZAMTO_TEST_QUEUE_TEST_ENV_H
