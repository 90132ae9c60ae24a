// The alarm client against a test server at a path of the test's own (connects to the built-in
// path are redirected there), with nothing listening, and with failing platform calls.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm_standins.h"
#include "alarm_test_server.h"
#include "fault_arms.h"
#include "log_capture.h"
#include "standin.h"
#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

// Each test makes one or more wake-up requests through alarm_request_wakeup_interval and judges
// them by the return value (1 for sent, 0 for failed), the log lines and often the bytes an
// in-process server received. The fixture starts the library in a fresh folder, and a server,
// where a test needs one, must exist before the request. Failures are staged by leaving the path
// empty, arming a socket error, hanging up after the connect or filling the backlog. Several tests
// also count open descriptors before and after, so a path that forgets to close its socket fails.
constexpr int kDebug = ANDROID_LOG_DEBUG;
constexpr int kError = ANDROID_LOG_ERROR;

// The client logs the built-in path even though the connect itself is redirected, so the expected
// text doesn't depend on the test's folder.
const std::string kConnecting =
    std::string("alarm_service_connect: connecting to ") + kBuiltInAlarmPath + "\n";
const std::string kReturningNone = "alarm_service_connect: Returning: -1\n";
const std::string kInvalidSocket = "alarm_send_wakeup_time: Invalid socket -1\n";

struct Line {
  int priority;
  std::string text;
  bool operator==(const Line &other) const {
    return priority == other.priority && text == other.text;
  }
};

std::vector<Line> lines_of(const LogCapture &log) {
  std::vector<Line> out;
  for (const LogLine &line : log.lines()) out.push_back({line.priority, line.text});
  return out;
}

// GoogleTest finds this by argument-dependent lookup and uses it to show readable lines when a
// comparison of vectors fails.
void PrintTo(const Line &line, std::ostream *os) { *os << line.priority << " " << line.text; }

class AlarmClient : public ::testing::Test {
 protected:
  void SetUp() override { start_timer_library(dir_.path(), 4); }
  TempDir dir_;
};

TEST_F(AlarmClient, IntervalNotInTheFutureIsRefusedWithoutASocket) {
  // Zero is the boundary: it is refused like a negative interval, while 1 is sent in the next
  // test.
  for (const int32 interval : {0, -5, INT32_MIN}) {
    SCOPED_TRACE(interval);
    const int sockets = socket_call_count();
    LogCapture log;
    EXPECT_EQ(alarm_request_wakeup_interval(interval), 0);
    EXPECT_EQ(lines_of(log),
              (std::vector<Line>{{kError, "alarm_notify_wakeup_interval: Wakeup time in past " +
                                              std::to_string(interval) + "\n"}}));
    EXPECT_EQ(socket_call_count(), sockets);
  }
}

TEST_F(AlarmClient, SendsTheDecimalTextAloneThenCloses) {
  AlarmTestServer server(alarm_path(dir_.path()));
  const std::vector<std::pair<int32, std::string>> cases = {
      {1500, "1500"}, {1, "1"}, {INT32_MAX, "2147483647"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].second);
    const size_t fds = open_fd_count();
    LogCapture log;
    EXPECT_EQ(alarm_request_wakeup_interval(cases[i].first), 1);
    // Must come before requests()[i]: the server reads on its own thread, and the entry may not
    // exist yet.
    ASSERT_TRUE(server.wait_for_count(i + 1));
    // The server read to the end of stream: the client closed, and sent nothing else.
    EXPECT_EQ(server.requests()[i], cases[i].second);
    EXPECT_EQ(open_fd_count(), fds);
    // The length covers the two-byte address family and the path's characters, without a
    // terminating null.
    EXPECT_EQ(last_alarm_address_length(), 2 + strlen(kBuiltInAlarmPath));

    const std::vector<Line> lines = lines_of(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Line{kDebug, kConnecting}));
    EXPECT_EQ(lines[1].priority, kDebug);
    // rfind from position 0 is a prefix test; the descriptor number after it varies, and only -1
    // is ruled out.
    EXPECT_EQ(lines[1].text.rfind("alarm_service_connect: Returning: ", 0), 0u);
    EXPECT_NE(lines[1].text, kReturningNone);
    EXPECT_EQ(lines[2], (Line{kDebug, "alarm_send_wakeup_time: Successful " + cases[i].second}));
  }
  const SocketArgs args = last_socket_args();
  EXPECT_EQ(args.domain, AF_UNIX);
  // Linux lets these flags be combined with the type, so they are masked off and either way of
  // setting them passes.
  EXPECT_EQ(args.type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC), SOCK_STREAM);
  EXPECT_EQ(args.protocol, 0);
}

TEST_F(AlarmClient, NothingListeningIsAConnectFailure) {
  const size_t fds = open_fd_count();
  LogCapture log;
  EXPECT_EQ(alarm_request_wakeup_interval(1500), 0);
  EXPECT_EQ(lines_of(log),
            (std::vector<Line>{
                {kDebug, kConnecting},
                {kError, "alarm_service_connect: connect failed: No such file or directory\n"},
                {kDebug, kReturningNone},
                {kError, kInvalidSocket}}));
  EXPECT_EQ(open_fd_count(), fds);
}

TEST_F(AlarmClient, DefaultLevelWritesTheErrorsOnly) {
  // Has to follow SetUp, which starts the library at level 4; at 2 the connecting and returning
  // debug lines disappear.
  zamto_conf.DEBUG_LEVEL = 2;
  LogCapture log;
  EXPECT_EQ(alarm_request_wakeup_interval(1500), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "alarm_service_connect: connect failed: No such file or directory\n",
                             kInvalidSocket}));
}

TEST_F(AlarmClient, FailingSocketCallHasNoReturningLine) {
  // Unlike a failed connect, a failed socket call logs no "Returning: -1", yet the sender still
  // reports the invalid socket.
  fault::arm(fault::kSocket, 1, EMFILE);
  LogCapture log;
  EXPECT_EQ(alarm_request_wakeup_interval(1500), 0);
  EXPECT_EQ(lines_of(log),
            (std::vector<Line>{{kDebug, kConnecting},
                               {kError, "alarm_service_connect: socket failed: Too many open "
                                        "files\n"},
                               {kError, kInvalidSocket}}));
}

TEST_F(AlarmClient, DescriptorZeroIsUsedAndClosedLikeAnyOther) {
  AlarmTestServer server(alarm_path(dir_.path()));
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  // POSIX hands out the lowest free number, so the client's socket becomes 0. The server is built
  // earlier, or its own listener could take that number.
  close(0);
  LogCapture log;
  const int32 result = alarm_request_wakeup_interval(42);
  // The server may accept after the client closed descriptor 0, and so get 0 itself: look at
  // descriptor 0 only once the server is done with the request.
  const bool served = server.wait_for_count(1);
  const bool zero_closed = fcntl(0, F_GETFD) == -1;
  // Standard input is restored before any check, because a failing ASSERT returns at once and
  // would leave descriptor 0 closed for later tests.
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(zero_closed);
  EXPECT_TRUE(log.contains(kDebug, "alarm_service_connect: Returning: 0\n"));
  ASSERT_TRUE(served);
  EXPECT_EQ(server.requests()[0], "42");
}

// A service that hung up must not end the process with SIGPIPE.
TEST_F(AlarmClient, ServiceThatHungUpIsASendError) {
  // With a server that never accepts, the armed hang-up is the only one to take the connection.
  AlarmTestServer server(alarm_path(dir_.path()), AlarmTestServer::Mode::kNeverAccept);
  hang_up_next_alarm_connect(server.listener());
  const size_t fds = open_fd_count();
  LogCapture log;
  EXPECT_EQ(alarm_request_wakeup_interval(1500), 0);
  EXPECT_TRUE(log.contains(kError, "alarm_send_wakeup_time: Error sending Broken pipe\n"));
  EXPECT_FALSE(log.any_contains("Successful"));
  EXPECT_EQ(open_fd_count(), fds);
}

TEST_F(AlarmClient, ServiceThatAcceptsButNeverReadsStillTakesTheRequest) {
  AlarmTestServer server(alarm_path(dir_.path()), AlarmTestServer::Mode::kNeverRead);
  // Success means the short text was handed to the socket, not that the service has read it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(alarm_request_wakeup_interval(1000 + i), 1);
}

// A stopped service leaves connections in its backlog; once that is full the request fails at
// once instead of holding the timer thread.
TEST_F(AlarmClient, StoppedServiceWithAFullBacklogRefusesAtOnce) {
  AlarmTestServer server(alarm_path(dir_.path()), AlarmTestServer::Mode::kNeverAccept);
  const size_t fds = open_fd_count();
  LogCapture log;
  std::vector<int32> results;
  // Unaccepted connections stay queued after the client closes its end, so repeated requests fill
  // the backlog. Only the last result is checked, as the number that fit first is left to the
  // kernel.
  for (int i = 0; i < 4; ++i) results.push_back(alarm_request_wakeup_interval(1500));
  EXPECT_EQ(results.back(), 0);
  EXPECT_TRUE(log.contains(
      kError, "alarm_service_connect: connect failed: Resource temporarily unavailable\n"));
  EXPECT_EQ(open_fd_count(), fds);
}

}  // namespace
}  // namespace zamto_test
