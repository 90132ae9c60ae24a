#include "queue_test_env.h"

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zamto_test {

std::string pipe_path_of(int index) {
  return std::string(zamto_conf.PIPE_NAME_PREFIX) + std::to_string(index);
}

pid_t run_child(const std::function<int()> &body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A child blocked in a receive must not outlive a test that gave up on it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(body());
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

Signal::Signal() {
  if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
}

Signal::~Signal() {
  close(fds_[0]);
  if (fds_[1] != -1) close(fds_[1]);
}

void Signal::raise() {
  const char byte = 1;
  (void)!write(fds_[1], &byte, 1);
}

void Signal::stop_raising() {
  if (fds_[1] == -1) return;
  close(fds_[1]);
  fds_[1] = -1;
}

bool Signal::wait() {
  stop_raising();  // so that the raiser's death ends the wait
  char byte;
  return read(fds_[0], &byte, 1) == 1;
}

}  // namespace zamto_test
