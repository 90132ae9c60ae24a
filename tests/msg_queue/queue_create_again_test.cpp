// Creating a queue that this process holds already: while the path names its pipe, senders
// that have the pipe open keep reaching this receiver; once it does not, the queue is made anew
// at its path and the ends of the nameless pipe are closed. No descriptor is left behind, and
// nothing but the queue's own pipe is touched.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "file_standins.h"
#include "log_capture.h"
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
  fault::arm(fault::kFchownat, 1, EPERM);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), -1);
  set_gps_group(GpsGroup::kPresent, geteuid() == 0 ? 1021 : getegid());
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0) << "a retry mends the group";
}

const std::string kAgain = "OS API: zamto_msg_queue_create ";

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

void move_prefix(const std::string &prefix) {
  snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s",
           prefix.c_str());
}

// After a creation again whose path no longer named the held pipe: the queue is at its path
// again and reachable from outside and from here, with as many descriptors as before.
void expect_made_anew(const LogCapture &log, size_t fds, size_t blocks) {
  const std::string path = pipe_path_of(kTestQueueIndex);
  EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kAgain + "queue id = 0x20 is open in this process "
                                             "on a pipe no longer at " + path +
                                             ", it is made anew\n"));
  const int rd_fd = zamto_os_data.msg_queue_rd_fd[kTestQueueIndex];
  struct stat at_path, held;
  ASSERT_EQ(lstat(path.c_str(), &at_path), 0);
  ASSERT_EQ(fstat(rd_fd, &held), 0);
  EXPECT_TRUE(S_ISFIFO(at_path.st_mode));
  EXPECT_EQ(at_path.st_ino, held.st_ino) << "the queue reads another pipe than its path's";
  EXPECT_EQ(open_fd_count(), fds) << "the nameless pipe's ends were not all closed";

  const int sender = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(sender, 0);
  ASSERT_TRUE(write_bytes(sender, record_bytes(8, 1)));
  close(sender);
  ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(8, 2, 2)), 0);
  for (uint32 tag : {1u, 2u}) {
    ASSERT_TRUE(readable_soon(rd_fd));
    EXPECT_EQ(receive_and_check(kTestQueue, 8, tag, tag), "");
  }
  EXPECT_EQ(live_block_count(), blocks);
}

TEST(MsgQueueCreateAgain, PathThatNoLongerNamesTheHeldPipeMakesItAnew) {
  struct Case {
    const char *name;
    // Changes what the queue's path names; `dir` is the test's folder.
    std::function<void(const std::string &dir)> change;
    // Checks that nothing outside the queue's own pipe was touched.
    std::function<void(const std::string &dir)> untouched;
  };
  const auto nothing = [](const std::string &) {};
  const Case cases[] = {
      {"pipe file removed",
       [](const std::string &) { ASSERT_EQ(unlink(pipe_path_of(kTestQueueIndex).c_str()), 0); },
       nothing},
      {"symlink to a private file planted",
       [](const std::string &dir) {
         const std::string target = dir + "/private";
         ASSERT_EQ(close(open(target.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
         const std::string path = pipe_path_of(kTestQueueIndex);
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       },
       [](const std::string &dir) { EXPECT_EQ(mode_of(dir + "/private") & 07777, 0600u); }},
      {"prefix changed, nothing at the new path",
       [](const std::string &dir) { move_prefix(dir + "/moved_"); },
       [](const std::string &dir) {
         // The pipe at the old path is some other queue's business now; it stays.
         struct stat st;
         EXPECT_EQ(lstat((dir + "/zamto_pipe_5").c_str(), &st), 0);
       }},
      {"prefix changed, someone else's pipe at the new path",
       [](const std::string &dir) {
         move_prefix(dir + "/moved_");
         const std::string theirs = pipe_path_of(kTestQueueIndex);
         ASSERT_EQ(mkfifo(theirs.c_str(), 0600), 0);
         ASSERT_EQ(chmod(theirs.c_str(), 0600), 0);
         ASSERT_EQ(link(theirs.c_str(), (dir + "/theirs").c_str()), 0);  // to look at it later
       },
       [](const std::string &dir) {
         EXPECT_EQ(mode_of(dir + "/theirs"), S_IFIFO | 0600u) << "their pipe's mode changed";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    start_library(dir.path());
    set_gps_group(GpsGroup::kPresent, getegid());
    ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
    const size_t fds = open_fd_count();
    const size_t blocks = live_block_count();
    c.change(dir.path());

    LogCapture log;
    EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0);
    expect_made_anew(log, fds, blocks);
    EXPECT_FALSE(log.any_contains("still has a reader")) << "no other process reads there";
    c.untouched(dir.path());
  }
}

// A receiver elsewhere would wait on a pipe nobody reaches any more: the creation says so.
TEST(MsgQueueCreateAgain, PipeOfAnotherProcessIsReplacedWithAWarning) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kMissing);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const size_t blocks = live_block_count();
  const std::string path = pipe_path_of(kTestQueueIndex);

  Signal ready, go;
  const pid_t other = run_child([&] {
    // The other process makes its own pipe at the path and reads it.
    if (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0600) != 0) return 1;
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return 2;
    ready.raise();
    if (!go.wait()) return 3;
    struct stat st;
    // Its pipe is as it made it.
    return fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0600 ? 0 : 4;
  });
  ASSERT_TRUE(ready.wait());
  const size_t fds = open_fd_count();

  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kAgain + "queue id = 0x20: pipe " + path +
                                             " still has a reader in another process, it is "
                                             "replaced\n"));
  expect_made_anew(log, fds, blocks);
  go.raise();
  EXPECT_EQ(wait_child(other), 0);
}

// Its own read ends are not another process's: a stale pipe that nobody reads, or a pipe that
// several of this process's queues share, is replaced without a warning.
TEST(MsgQueueCreate, PipeWithoutAReaderElsewhereIsReplacedSilently) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kMissing);
  const std::string path = pipe_path_of(kTestQueueIndex);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  std::string prefix = dir.path() + "/";
  prefix.resize(63, 'p');  // every queue on one path
  move_prefix(prefix);
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IMC), 0);
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IPE), 0);
  EXPECT_FALSE(log.any_contains("still has a reader"));
}

}  // namespace
}  // namespace zamto_test
