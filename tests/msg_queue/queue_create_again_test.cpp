// Creating a queue that this process holds already: senders that have its pipe open keep
// reaching this receiver, and no descriptor is left behind.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "file_standins.h"
#include "queue_test_env.h"
#include "raw_stream.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

TEST(MsgQueueCreateAgain, KeepsThePipeItsSendersHoldAndLeaksNothing) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kMissing);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const int rd_fd = zamto_os_data.msg_queue_rd_fd[kTestQueueIndex];
  const int wr_fd = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
  // A sender elsewhere that opened the pipe by its path before the second creation.
  const int sender = open(pipe_path_of(kTestQueueIndex).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(sender, 0);
  const size_t fds = open_fd_count();
  const size_t blocks = live_block_count();

  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  EXPECT_TRUE(log.contains(ANDROID_LOG_WARN,
                           "OS API: zamto_msg_queue_create queue id = 0x20 is already open in "
                           "this process, its pipe is kept\n"));
  EXPECT_FALSE(log.any_contains("remove pipe"));
  EXPECT_FALSE(log.any_contains("open pipe"));
  EXPECT_EQ(zamto_os_data.msg_queue_rd_fd[kTestQueueIndex], rd_fd);
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], wr_fd);
  EXPECT_EQ(open_fd_count(), fds);

  // Both the outside sender and this process's own sends still arrive.
  for (uint32 seq = 0; seq < 5; ++seq) {
    ASSERT_TRUE(write_bytes(sender, record_bytes(8, seq)));
    ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(8, seq, seq)), 0);
  }
  for (uint32 seq = 0; seq < 10; ++seq) {
    ASSERT_TRUE(readable_soon(zamto_os_data.msg_queue_rd_fd[kTestQueueIndex]))
        << "record " << seq << " went into another pipe";
    EXPECT_EQ(receive_and_check(kTestQueue, 8, seq / 2, seq / 2), "");
  }
  EXPECT_EQ(live_block_count(), blocks);
  close(sender);
}

TEST(MsgQueueCreateAgain, SetsModeAndGroupAgainAndReportsTheirResult) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, 1021);
  fail_next_chown(EPERM);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), -1);
  set_gps_group(GpsGroup::kPresent, geteuid() == 0 ? 1021 : getegid());
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0) << "a retry mends the group";
}

}  // namespace
}  // namespace zamto_test
