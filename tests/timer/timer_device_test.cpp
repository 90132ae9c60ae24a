// The device layout: zamto-alarmd listens on the built-in path and a process's timers fire as
// records in its queue under the built-in pipe prefix, while the daemon prints the matching
// wake-up requests. The case reruns itself inside the device sandbox.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_process.h"
#include "device_sandbox.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

const std::string kDeviceAlarmPath = "/dev/socket/location/mq/alarm_svc";
const std::string kDevicePipe = "/data/vendor/location/zamto/zamto_pipe_1";
constexpr uint32 kQueue = ZAMTO_MODULE_IPE;
constexpr int kQueueIndex = 1;

// The id of the next record on the queue, or -1 when none came within a generous bound.
int64_t receive_id() {
  struct pollfd fd = {zamto_os_data.msg_queue_rd_fd[kQueueIndex], POLLIN, 0};
  if (poll(&fd, 1, 30000) != 1) return -1;
  zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
  if (msg == nullptr) return -1;
  const int64_t id = msg->msg_id;
  zamto_msg_free(msg, __FILE__, __LINE__);
  return id;
}

void timers_fire_while_the_daemon_prints_their_requests() {
  DaemonProcess daemon(ZAMTO_ALARMD, {});
  std::string line;
  ASSERT_TRUE(daemon.next_line(&line));
  ASSERT_EQ(line, "zamto-alarmd: listening on " + kDeviceAlarmPath);

  zamto_common_init();
  ASSERT_EQ(zamto_msg_queue_create(kQueue), 0);
  struct stat st;
  ASSERT_EQ(stat(kDevicePipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Far enough apart that each wait asks for at least a few hundred milliseconds.
  std::vector<int64_t> ids, expiries;
  for (uint32 delay : {300u, 600u, 900u}) {
    zamto_msg_s_type *msg =
        zamto_msg_alloc(kQueue, kQueue, MSG_TYPE_IPE_RUN_PF, 0, __FILE__, __LINE__);
    ids.push_back(msg->msg_id);
    expiries.push_back(zamto_time_ms_monotonic() + delay);
    ASSERT_NE(zamto_timer_start(delay, kQueue, msg), nullptr);
  }
  for (const int64_t id : ids) EXPECT_EQ(receive_id(), id);

  // One request per timer, each for the time that timer expires.
  for (const int64_t expiry : expiries) {
    ASSERT_TRUE(daemon.next_line(&line));
    long long interval = 0, wake_at = 0;
    ASSERT_TRUE(parse_request_line(line, &interval, &wake_at)) << line;
    EXPECT_GE(wake_at, expiry - 2);  // each side rounds to the millisecond
    EXPECT_LE(wake_at, expiry + 5000);
  }
  daemon.send_signal(SIGTERM);
  ASSERT_TRUE(daemon.next_line(&line));
  EXPECT_EQ(line, "zamto-alarmd: stopped");
  EXPECT_EQ(daemon.wait(), 0);
  EXPECT_NE(stat(kDeviceAlarmPath.c_str(), &st), 0);
}

TEST(TimerDeviceLayout, TimersFireAsMessagesWhileTheDaemonPrintsTheirRequests) {
  if (in_device_sandbox()) {
    timers_fire_while_the_daemon_prints_their_requests();
    return;
  }
  run_in_device_sandbox();
}

}  // namespace
}  // namespace zamto_test
