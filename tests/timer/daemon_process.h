// daemon_process.h - runs zamto-alarmd as a child process and reads its standard output.
#ifndef ZAMTO_TEST_DAEMON_PROCESS_H
#define ZAMTO_TEST_DAEMON_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zamto_test {

class DaemonProcess {
 public:
  // Starts `program` with args; its stdout is read through a pipe, its stderr kept in a file.
  DaemonProcess(const std::string &program, const std::vector<std::string> &args);
  ~DaemonProcess();  // kills the process if it still runs
  DaemonProcess(const DaemonProcess &) = delete;
  DaemonProcess &operator=(const DaemonProcess &) = delete;

  // The next line of standard output without its line end; false when the output ended or no
  // line came within a generous bound.
  bool next_line(std::string *line);
  // Reads lines until one contains `part`; false if none does.
  bool line_containing(const std::string &part, std::string *line = nullptr);
  // Everything the process has written on stderr so far.
  std::string error_output();
  void send_signal(int sig);
  // Lowers the running process's limit of open descriptors to what it holds now plus `more`
  // (counted from outside, so an emulator's own descriptors are included); false on failure.
  bool limit_descriptors_to_open_plus(int more);
  // The processor time the process has used so far, in clock ticks.
  long cpu_ticks() const;
  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string buffered_;
};

// True when text is a wall time as zamto-alarmd prints it: "2026-12-22T18:58:04.123Z".
bool is_wall_time(const std::string &text);
// Splits "TIME wake-up in N ms at monotonic M ms"; false for any other line.
bool parse_request_line(const std::string &line, long long *interval_ms, long long *wake_at_ms);

// Connects to the socket at path and writes request; closes unless keep_open. Returns the
// descriptor when kept open, 0 when closed, -1 when the connect failed.
int send_to_socket(const std::string &path, const std::string &request, bool keep_open = false);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_DAEMON_PROCESS_H
