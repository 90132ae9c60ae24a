// daemon_process.h - runs zamto-alarmd as a child process and reads its standard output.
#ifndef ZAMTO_TEST_DAEMON_PROCESS_H
#define ZAMTO_TEST_DAEMON_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zamto_test {

class DaemonProcess {
 public:
  // Starts `program` with args; its stdout and stderr are read through pipes.
  DaemonProcess(const std::string &program, const std::vector<std::string> &args);
  ~DaemonProcess();  // kills the process if it still runs
  DaemonProcess(const DaemonProcess &) = delete;
  DaemonProcess &operator=(const DaemonProcess &) = delete;

  // The next line of standard output without its line end; false when the output ended or no
  // line came within a generous bound.
  bool next_line(std::string *line);
  // Reads lines until one contains `part`; false if none does.
  bool line_containing(const std::string &part, std::string *line = nullptr);
  // Everything the process wrote on stderr, once it has ended.
  std::string error_output();
  void send_signal(int sig);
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
