/*
 * Runs a program with its standard output on a pipe and its standard error in a temporary file,
 * and lets a test follow and control it. Output arrives in blocks and is cut into lines, with the
 * remainder buffered for the next call. Other helpers look at the process through /proc, check the
 * form of its printed lines and send requests to its socket. Collecting the exit status clears the
 * process id, so the destructor does not kill or reap a process that is already gone.
 */
#include "daemon_process.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zamto_test {

namespace {
// Bounds each wait for data, not a whole line or search: every block that arrives starts a new 30
// s.
constexpr int kLineBoundMs = 30000;
}  // namespace

DaemonProcess::DaemonProcess(const std::string &program, const std::vector<std::string> &args) {
  // Standard error goes to a nameless file rather than a pipe: a process that writes more of it
  // than a pipe holds never blocks on a reader who only looks at the end.
  int out[2];
  char err_name[] = "/tmp/zamto_daemon_stderr_XXXXXX";
  err_fd_ = mkstemp(err_name);
  if (err_fd_ < 0 || unlink(err_name) != 0 || pipe(out) != 0) return;
  fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], 1);
    dup2(err_fd_, 2);
    close(out[0]);
    close(err_fd_);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and stdio buffers
    // inherited from the test process.
    _exit(127);
  }
  // While the parent held a write end too, the pipe would not report its end when the child exits.
  close(out[1]);
  out_fd_ = out[0];
}

DaemonProcess::~DaemonProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_fd_);
  close(err_fd_);
}

bool DaemonProcess::next_line(std::string *line) {
  for (;;) {
    // With "ab\ncd" buffered, this call returns "ab" and "cd" stays until its own line end
    // arrives. A last line without one is never returned.
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      *line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    struct pollfd fd = {out_fd_, POLLIN, 0};
    if (poll(&fd, 1, kLineBoundMs) != 1) return false;
    char buf[512];
    const ssize_t got = read(out_fd_, buf, sizeof(buf));
    if (got <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(got));
  }
}

bool DaemonProcess::line_containing(const std::string &part, std::string *line) {
  std::string current;
  while (next_line(&current)) {
    if (current.find(part) == std::string::npos) continue;
    if (line != nullptr) *line = current;
    return true;
  }
  return false;
}

std::string DaemonProcess::error_output() {
  std::string text;
  char buf[512];
  ssize_t got;
  // The child shares this file's position through the fork. pread leaves it alone, where a plain
  // read would move the place of the child's next write.
  while ((got = pread(err_fd_, buf, sizeof(buf), static_cast<off_t>(text.size()))) > 0)
    text.append(buf, static_cast<size_t>(got));
  return text;
}

void DaemonProcess::send_signal(int sig) { kill(pid_, sig); }

bool DaemonProcess::limit_descriptors_to_open_plus(int more) {
  const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  rlim_t open = 0;
  while (const struct dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') ++open;
  closedir(dir);
  // A process that holds descriptors 0 to 7 gets a limit of 12 for more = 4, so 8 to 11 are left.
  // The hard limit drops as well.
  const struct rlimit limit = {open + static_cast<rlim_t>(more), open + static_cast<rlim_t>(more)};
  return prlimit(pid_, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

long DaemonProcess::cpu_ticks() const {
  FILE *stat = fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
  if (stat == nullptr) return -1;
  char text[1024];
  const size_t got = fread(text, 1, sizeof(text) - 1, stat);
  fclose(stat);
  text[got] = '\0';
  // The fields after the command name, which may hold spaces and ends at the last ')'.
  const char *rest = strrchr(text, ')');
  // The format skips the state letter and ten numbers to reach the user and system times.
  unsigned long user = 0, system = 0;
  if (rest == nullptr ||
      sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
    return -1;
  return static_cast<long>(user + system);
}

int DaemonProcess::wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

bool is_wall_time(const std::string &text) {
  // %n stores a position only if the final Z matched, which the count of 7 conversions does not
  // show. An end of 24 thus proves that the whole text fits the pattern.
  int y, mo, d, h, mi, s, ms, end = -1;
  return text.size() == 24 &&
         sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &y, &mo, &d, &h, &mi, &s, &ms,
                &end) == 7 &&
         end == 24;
}

bool parse_request_line(const std::string &line, long long *interval_ms, long long *wake_at_ms) {
  const size_t space = line.find(' ');
  if (space == std::string::npos || !is_wall_time(line.substr(0, space))) return false;
  // Set by %n only after the closing " ms" has matched; comparing it with the remaining length
  // rejects lines with text after it.
  int end = -1;
  return sscanf(line.c_str() + space, " wake-up in %lld ms at monotonic %lld ms%n", interval_ms,
                wake_at_ms, &end) == 2 &&
         static_cast<size_t>(end) == line.size() - space;
}

int send_to_socket(const std::string &path, const std::string &request, bool keep_open) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  // An empty request writes nothing, so the peer sees just the end of the stream once the
  // descriptor is closed.
  if (!request.empty() && write(fd, request.data(), request.size()) < 0) {
    close(fd);
    return -1;
  }
  if (keep_open) return fd;
  close(fd);
  return 0;
}

}  // namespace zamto_test
