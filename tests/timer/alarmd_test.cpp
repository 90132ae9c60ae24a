// zamto-alarmd as a program: its options, the line it prints for each request, clients that
// send nothing or never close, and the stop signals.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_process.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

const std::string kAlarmd = ZAMTO_ALARMD;

// Uses lstat, so the path itself counts, even as a symbolic link that leads nowhere.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A connection made as the library makes its own: non-blocking, refused at once when the
// backlog is full. The descriptor, or -1.
int connect_at_once(const std::string &path) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A non-blocking connect on a Unix stream socket succeeds or fails at once, with EAGAIN for a
  // full backlog, so there is no pending state to wait for.
  if (fd >= 0 && connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) == 0)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A child process that keeps `count` idle connections to the socket, making each one again as
// soon as the service drops it. Killed when this goes out of scope.
class IdleCrowd {
 public:
  IdleCrowd(const std::string &path, size_t count) {
    fflush(nullptr);
    pid_ = fork();
    // The parent returns here, as does a failed fork with pid_ at -1. The child stays in the
    // endless loop below and never gets back into the test.
    if (pid_ != 0) return;
    // The child has no end of its own, so the kernel kills it if the test dies before the
    // destructor runs.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // poll ignores negative descriptors, so a slot without a connection can stay in the array as
    // -1.
    std::vector<struct pollfd> fds(count, {-1, POLLIN, 0});
    for (;;) {
      for (struct pollfd &p : fds)
        if (p.fd < 0) p.fd = connect_at_once(path);
      // The 10 ms bound gets slots whose connect failed tried again even when nothing happens on
      // the open ones.
      poll(fds.data(), fds.size(), 10);
      for (struct pollfd &p : fds) {
        char byte;
        // An event alone does not free the slot: read must return 0 for the end of the stream, or
        // an error. The next round of the outer loop connects it again.
        if (p.fd >= 0 && p.revents != 0 && read(p.fd, &byte, 1) <= 0) {
          close(p.fd);
          p.fd = -1;
        }
      }
    }
  }
  ~IdleCrowd() {
    // Needed after a failed fork: kill with -1 would signal every process this one is allowed to
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  IdleCrowd(const IdleCrowd &) = delete;
  IdleCrowd &operator=(const IdleCrowd &) = delete;

 private:
  pid_t pid_ = -1;
};

// A daemon on a socket of the test's own, already listening.
class Alarmd : public ::testing::Test {
 protected:
  // Waiting for the first line makes the start synchronous, so tests can connect without retries.
  // The new process is started before reset() destroys the previous one, so a test that starts
  // twice on the same path must have ended the first daemon by then.
  void start(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"--socket", socket_};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon_.reset(new DaemonProcess(kAlarmd, args));
    std::string line;
    ASSERT_TRUE(daemon_->next_line(&line)) << daemon_->error_output();
    ASSERT_EQ(line, "zamto-alarmd: listening on " + socket_);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the result is an empty string, so the caller's comparison fails too.
  std::string next_line() {
    std::string line;
    EXPECT_TRUE(daemon_->next_line(&line));
    return line;
  }

  TempDir dir_;
  // Initialised from dir_, which must therefore be declared first. daemon_ comes after both, so
  // the process is killed before the folder object is destroyed.
  std::string socket_ = dir_.file("alarm_svc");
  std::unique_ptr<DaemonProcess> daemon_;
};

// The daemon reads its clock somewhere between the test's two readings, which bounds the printed
// time without knowing it exactly. For 1500 with before = 10000 and after = 10003, the wake-up
// must lie from 11500 to 11503.
TEST_F(Alarmd, PrintsTheIntervalAndTheMonotonicWakeUpTime) {
  start();
  // Covers the shortest and the longest accepted length, and leading zeros: "0042" has to be
  // printed as 42.
  for (const std::string request : {"1500", "1", "9999999999", "0042"}) {
    SCOPED_TRACE(request);
    const int64_t before = zamto_time_ms_monotonic();
    ASSERT_EQ(send_to_socket(socket_, request), 0);
    const std::string line = next_line();
    const int64_t after = zamto_time_ms_monotonic();
    long long interval = 0, wake_at = 0;
    ASSERT_TRUE(parse_request_line(line, &interval, &wake_at)) << line;
    EXPECT_EQ(interval, std::stoll(request));
    EXPECT_GE(wake_at, before + interval);
    EXPECT_LE(wake_at, after + interval);
  }
}

TEST_F(Alarmd, RefusesAnythingButOneToTenDigitsAndGoesOn) {
  start();
  // Each pair holds the bytes sent and how the refusal quotes them: a newline becomes \x0a, quotes
  // and backslashes are escaped, and 40 digits are cut to 32 with the dots outside the quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"12345678901", R"("12345678901")"},
      {"-5", R"("-5")"},
      {"15 00", R"("15 00")"},
      {"1500\n", R"("1500\x0a")"},
      {"\"\\", R"("\"\\")"},
      {std::string(40, '7'), "\"" + std::string(32, '7') + "\"..."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.second);
    ASSERT_EQ(send_to_socket(socket_, c.first), 0);
    const std::string line = next_line();
    // The time at the start of the line varies, so the fixed text is compared from the end and
    // whatever stands before it must be a wall time.
    const std::string tail = " refused " + c.second + ": not 1 to 10 decimal digits";
    // Keeps the unsigned subtraction below from wrapping around on a short line.
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_TRUE(is_wall_time(line.substr(0, line.size() - tail.size()))) << line;
  }
  ASSERT_EQ(send_to_socket(socket_, "25"), 0);
  EXPECT_NE(next_line().find(" wake-up in 25 ms "), std::string::npos);
}

// The order of the three lines is part of the check: 42 is served while both other clients are
// open, the silent one is refused when it closes, and "7" is refused last, by the time limit. This
// needs the steps before to take less than the 2 s limit.
TEST_F(Alarmd, SilentAndNeverClosingClientsBlockNoOne) {
  start({"--client-timeout", "2"});
  const int silent = send_to_socket(socket_, "", true);
  const int never_closes = send_to_socket(socket_, "7", true);
  // send_to_socket returns 0 for a closed connection and -1 for a failure, so a connection that is
  // held open shows as a positive number.
  ASSERT_GT(silent, 0);
  ASSERT_GT(never_closes, 0);
  ASSERT_EQ(send_to_socket(socket_, "42"), 0);
  EXPECT_NE(next_line().find(" wake-up in 42 ms "), std::string::npos);
  close(silent);
  EXPECT_NE(next_line().find(R"( refused "": not 1 to 10 decimal digits)"), std::string::npos);
  // Still open: refused once its time is up.
  EXPECT_NE(next_line().find(R"( refused "7": no end of request within 2 s)"), std::string::npos);
  close(never_closes);
}

TEST_F(Alarmd, ClientsBeyondTheCapTakeTheSlotOfTheOneReadLongest) {
  start({"--max-clients", "2", "--client-timeout", "1"});
  std::vector<int> silent;
  // Two slots and three silent clients: the third forces one out, and the reason in the line tells
  // this apart from a refusal by the time limit.
  for (int i = 0; i < 3; ++i) silent.push_back(send_to_socket(socket_, "", true));
  EXPECT_NE(next_line().find(
                R"( refused "": closed for a newer connection: at most 2 are read at a time)"),
            std::string::npos);
  ASSERT_EQ(send_to_socket(socket_, "5"), 0);
  std::string line;
  // Refusals of the remaining silent clients may be printed before this line, so it is searched
  // for instead of being expected next.
  EXPECT_TRUE(daemon_->line_containing(" wake-up in 5 ms ", &line));
  for (const int fd : silent) close(fd);
}

TEST_F(Alarmd, IdleClientsThatReconnectAtOnceLockNoRequestOut) {
  start();
  // Declared after the fixture's members exist and destroyed at the end of the test body, so the
  // crowd is gone before the daemon is.
  IdleCrowd crowd(socket_, 400);
  sleep(1);  // the crowd fills every slot and keeps coming back
  // The daemon got its path as an option; this sends the library call below, made in the test
  // process, to the same socket.
  ASSERT_EQ(setenv("ZAMTO_ALARM_SOCKET", socket_.c_str(), 1), 0);
  // The 24 intervals from 1001 to 1024 are all different, so a line can be matched to its request
  // in whatever order the daemon prints them. Refusals of the crowd match nothing and are passed
  // over.
  std::set<std::string> awaited;
  for (int interval = 1001; interval <= 1024; ++interval) {
    SCOPED_TRACE(interval);
    EXPECT_EQ(alarm_request_wakeup_interval(interval), 1);
    awaited.insert(" wake-up in " + std::to_string(interval) + " ms ");
  }
  std::string line;
  // Also ends when the output stops or no data comes for the line bound; whatever is still in the
  // set then fails the test.
  while (!awaited.empty() && daemon_->next_line(&line)) {
    for (auto it = awaited.begin(); it != awaited.end(); ++it) {
      if (line.find(*it) == std::string::npos) continue;
      // Erasing invalidates the iterator, so the inner loop has to be left at once.
      awaited.erase(it);
      break;
    }
  }
  EXPECT_TRUE(awaited.empty()) << awaited.size() << " requests not served";
}

TEST_F(Alarmd, OutOfDescriptorsItWaitsForAFreeOneWithoutSpinningAndSaysSoOnce) {
  // The limit is far longer than the measurement, so no idle client times out and frees a
  // descriptor before the test closes them.
  start({"--client-timeout", "60"});
  // Room for four clients: six idle ones leave two in the backlog, and accept fails.
  ASSERT_TRUE(daemon_->limit_descriptors_to_open_plus(4));
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(send_to_socket(socket_, "", true));
  ASSERT_EQ(send_to_socket(socket_, "77"), 0);  // waits in the backlog behind them

  // A loop that kept retrying accept would use nearly the full 2 s of processor time, about 200
  // ticks at 100 per second; the test allows fewer than one second's worth, here 100.
  const long before = daemon_->cpu_ticks();
  sleep(2);
  const long used = daemon_->cpu_ticks() - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK)) << "busy for " << used << " ticks in 2 s";

  for (const int fd : idle) close(fd);
  EXPECT_TRUE(daemon_->line_containing(" wake-up in 77 ms "));
  daemon_->send_signal(SIGTERM);
  EXPECT_TRUE(daemon_->line_containing("zamto-alarmd: stopped"));
  EXPECT_EQ(daemon_->wait(), 0);
  // Read after wait(), when the process can write nothing more, so a single line end in the text
  // shows that the message was not repeated.
  const std::string errors = daemon_->error_output();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "lines on stderr";
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
            "zamto-alarmd: accept failed: Too many open files; new connections wait until a "
            "connection ends\n");
}

TEST_F(Alarmd, StopSignalsRemoveTheSocketAndExitZero) {
  // Both rounds use the same path, so the second start also shows that the first stop left it
  // usable.
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    start();
    ASSERT_TRUE(exists(socket_));
    daemon_->send_signal(sig);
    EXPECT_EQ(next_line(), "zamto-alarmd: stopped");
    EXPECT_EQ(daemon_->wait(), 0);
    EXPECT_FALSE(exists(socket_));
  }
}

TEST_F(Alarmd, ReplacesAStaleSocketButNotALiveOneOrAFile) {
  // A socket file that no one listens on any more, as a killed daemon leaves it.
  {
    DaemonProcess killed(kAlarmd, {"--socket", socket_});
    std::string line;
    // The line shows that the socket is bound. The end of this block then kills the process with
    // SIGKILL, which gives it no chance to remove the file.
    ASSERT_TRUE(killed.next_line(&line));
  }
  // Without the leftover file, the start below would show nothing about replacing one.
  ASSERT_TRUE(exists(socket_));
  start();

  DaemonProcess second(kAlarmd, {"--socket", socket_});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(second.error_output().find("another alarm service listens on"), std::string::npos);
  // Reaches the first daemon only if the second one left the socket file in place.
  ASSERT_EQ(send_to_socket(socket_, "9"), 0);
  // The second one's probe connection shows up as an empty request first.
  EXPECT_TRUE(daemon_->line_containing(" wake-up in 9 ms "));

  const std::string file = dir_.write("not_a_socket", "keep me");
  DaemonProcess on_file(kAlarmd, {"--socket", file});
  EXPECT_EQ(on_file.wait(), 1);
  // The exit status alone would not show that the file was left as it was.
  std::ifstream kept(file);
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

TEST_F(Alarmd, AMissingFolderIsAnErrorAndNoneIsCreated) {
  const std::string folder = dir_.file("missing");
  DaemonProcess daemon(kAlarmd, {"--socket", folder + "/mq/alarm_svc"});
  EXPECT_EQ(daemon.wait(), 1);
  EXPECT_EQ(daemon.error_output(), "zamto-alarmd: cannot listen on " + folder +
                                       "/mq/alarm_svc: No such file or directory\n");
  // Checks the topmost missing folder, so creating just a part of the path would fail as well.
  EXPECT_FALSE(exists(folder));
}

TEST(AlarmdOptions, HelpDescribesTheService) {
  for (const char *option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    DaemonProcess help(kAlarmd, {option});
    // next_line() returns false at the end of the output, so the loop gathers the whole help text
    // before the process is waited for.
    std::string text, line;
    while (help.next_line(&line)) text += line + "\n";
    EXPECT_EQ(help.wait(), 0);
    for (const char *part : {"--socket PATH", "/dev/socket/location/mq/alarm_svc",
                             "ZAMTO_ALARM_SOCKET", "1 to 10 decimal digits", "refused", "SIGINT",
                             "SIGTERM", "--max-clients", "--client-timeout", "monotonic"})
      EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// Wrong usage exits with 2, which keeps it apart from the 1 of a daemon that cannot listen. The
// cases include a value given after "=".
TEST(AlarmdOptions, UnknownOrIncompleteOptionsSayWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--socket"}, "option --socket needs a value"},
      {{"--max-clients", "0"}, "option --max-clients takes a whole number from 1 to 1000000, "
                               "not '0'"},
      {{"--client-timeout=x"}, "option --client-timeout takes a whole number from 1 to "
                               "1000000, not 'x'"},
      {{"extra"}, "unexpected argument extra"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.second);
    DaemonProcess daemon(kAlarmd, c.first);
    EXPECT_EQ(daemon.wait(), 2);
    EXPECT_EQ(daemon.error_output(), "zamto-alarmd: " + c.second + " (see zamto-alarmd --help)\n");
  }
}

TEST(AlarmdOptions, TheDefaultSocketComesFromTheEnvironment) {
  TempDir dir;
  const std::string socket = dir.file("from_env");
  // Must come before the daemon is started, since the child takes its environment from this
  // process at the fork.
  ASSERT_EQ(setenv("ZAMTO_ALARM_SOCKET", socket.c_str(), 1), 0);
  DaemonProcess daemon(kAlarmd, {});
  std::string line;
  ASSERT_TRUE(daemon.next_line(&line)) << daemon.error_output();
  EXPECT_EQ(line, "zamto-alarmd: listening on " + socket);
  ASSERT_EQ(send_to_socket(socket, "12"), 0);
  EXPECT_TRUE(daemon.line_containing(" wake-up in 12 ms "));
  daemon.send_signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);
}

}  // namespace
}  // namespace zamto_test
