// What lies at a queue's path when it is not the queue's pipe: a send writes only into a FIFO,
// and a creation opens, changes and keeps only a FIFO of its own user, however the path is
// swapped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const std::string kTargetText = "a file of 34 bytes, not the queue.";

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool is_fifo_fd(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool has_bytes_now(int fd) {
  struct pollfd waiting = {fd, POLLIN, 0};
  return poll(&waiting, 1, 0) == 1;
}

TEST(MsgQueuePath, SendWritesIntoNothingButAPipe) {
  struct Case {
    const char *name;
    std::function<void(const std::string &path, const std::string &target)> plant;
  };
  const Case cases[] = {
      {"regular file",
       [](const std::string &path, const std::string &) {
         std::ofstream(path) << kTargetText;
       }},
      {"symlink to a regular file",
       [](const std::string &path, const std::string &target) {
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       }},
      {"symlink to /dev/null",
       [](const std::string &path, const std::string &) {
         ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    start_library(dir.path());
    const std::string path = pipe_path_of(kTestQueueIndex);
    const std::string target = dir.write("target", kTargetText);
    c.plant(path, target);
    const size_t fds = open_fd_count();
    const size_t blocks = live_block_count();

    LogCapture log;
    EXPECT_EQ(zamto_msg_send(kTestQueue, make_record(8, 1, 1)), 22);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "OS API: zamto_msg_send msg write found -1 for "
                                                "wrfd for queue 32, silent ignore \n"));
    EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], -1);
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(live_block_count(), blocks);
    EXPECT_EQ(contents(target), kTargetText);

    // Once the receiver has made its pipe there, the next send reaches it.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int receiver = open(path.c_str(), O_RDWR);
    ASSERT_GE(receiver, 0);
    EXPECT_EQ(zamto_msg_send(kTestQueue, make_record(8, 2, 2)), 0);
    alignas(zamto_msg_s_type) unsigned char got[48];
    ASSERT_TRUE(readable_soon(receiver));
    EXPECT_EQ(read(receiver, got, sizeof(got)), static_cast<ssize_t>(sizeof(got)));
    EXPECT_EQ(check_record(reinterpret_cast<const zamto_msg_s_type *>(got), 8, 2, 2), "");
    close(receiver);
  }
}

TEST(MsgQueuePath, SendDoesNotFollowASymlinkEvenToAPipe) {
  TempDir dir;
  start_library(dir.path());
  const std::string other = dir.file("other_pipe");
  ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
  const int other_reader = open(other.c_str(), O_RDWR);
  ASSERT_GE(other_reader, 0);
  ASSERT_EQ(symlink(other.c_str(), pipe_path_of(kTestQueueIndex).c_str()), 0);
  EXPECT_EQ(zamto_msg_send(kTestQueue, make_record(8, 1, 1)), 22);
  EXPECT_FALSE(has_bytes_now(other_reader));
  close(other_reader);
}

// What stands at the path when a creation's permission steps run: a folder that the removal
// cannot take, or a file or symlink that a process racing the creation put in the FIFO's place.
// Each step fails with its line, in the steps' order, and nothing there changes; a creation on a
// clear path then works.
TEST(MsgQueuePath, CreationChangesAndKeepsNothingThatIsNotItsPipe) {
  struct Case {
    const char *name;
    std::function<void(const std::string &path, const std::string &target)> plant;
    int remove_err;
    int create_err;  // 0: mkfifo reports success
    int step_err;    // what each permission step and the read open fail with
    mode_t mode;     // of what the path names (through a symlink) before and after
  };
  const Case cases[] = {
      {"non-empty folder",
       [](const std::string &path, const std::string &) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         std::ofstream(path + "/inside") << kTargetText;
       },
       ENOTEMPTY, EEXIST, EISDIR, 0700},
      {"file made in place of the FIFO",
       [](const std::string &, const std::string &) {
         fault::arm(fault::kMkfifo, 1, fault::planted_file());
       }, ENOENT, 0,
       EINVAL, 0600},
      {"symlink made in place of the FIFO",
       [](const std::string &, const std::string &target) {
         fault::arm(fault::kMkfifo, 1, fault::planted_symlink(target));
       },
       ENOENT, 0, ELOOP, 0600},
  };
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, getegid());
  umask(077);
  // A queue and a target of its own for each case.
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32 queue = 1u << index;
    const std::string path = pipe_path_of(index);
    const std::string target = dir.write("private" + std::to_string(index), kTargetText);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    c.plant(path, target);
    const size_t fds = open_fd_count();
    LogCapture log;

    EXPECT_EQ(zamto_msg_queue_create(queue), -1);

    const std::string head = "OS API: zamto_msg_queue_create ";
    const std::string err = std::to_string(c.step_err);
    std::vector<std::string> expected;
    expected.push_back(head + "failed to remove pipe " + path + ", err = " +
                         std::to_string(c.remove_err) + ", ignore \n");
    if (c.create_err != 0)
      expected.push_back(head + "failed to create pipe " + path + ", err = " +
                         std::to_string(c.create_err) + ", ignore \n");
    expected.push_back(head + "failed to change mode for " + path + ", error = " + err + "\n");
    expected.push_back(head + "chown for pipe failed, gid = " +
                       std::to_string(static_cast<int>(getegid())) +
                       ", result = -1, error code = " + err + "\n");
    expected.push_back(head + "open pipe for read failed: name = " + path + ", err = " + err +
                       "\n");
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(zamto_os_data.msg_queue_rd_fd[index], -1);
    EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[index], -1);
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(mode_of(path) & 07777, c.mode) << "its mode was changed";
    EXPECT_EQ(mode_of(target) & 07777, 0600u) << "the symlink's target was changed";
    EXPECT_EQ(contents(target), kTargetText);

    ++index;
    if (c.create_err != 0) {  // the folder stays, so no creation can work
      EXPECT_EQ(contents(path + "/inside"), kTargetText);
      continue;
    }
    EXPECT_EQ(zamto_msg_queue_create(queue), 0);
    ASSERT_EQ(zamto_msg_send(queue, make_record(8, 3, 3)), 0);
    EXPECT_EQ(receive_and_check(queue, 8, 3, 3), "");
  }
}

// Symlinks to a private file renamed over the path while the queue is created again and
// again: whatever moment a swap hits, the file keeps its mode and bytes, and every end the
// queue keeps is a pipe.
TEST(MsgQueuePath, SymlinkSwappedOverTheNewPipeRedirectsNothing) {
  constexpr int kCreations = 300;
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, getegid());
  const std::string path = pipe_path_of(kTestQueueIndex);
  const std::string target = dir.write("private", kTargetText);
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const size_t fds = open_fd_count();

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const std::string staged = dir.file("staged");
    while (!stop.load()) {
      if (symlink(target.c_str(), staged.c_str()) == 0 && rename(staged.c_str(), path.c_str()) == 0)
        ++swaps;
    }
  });
  int refused = 0;
  for (int i = 0; i < kCreations; ++i) {
    refused += zamto_msg_queue_create(kTestQueue) != 0;
    for (int fd : {zamto_os_data.msg_queue_rd_fd[kTestQueueIndex],
                   zamto_os_data.msg_queue_wr_fd[kTestQueueIndex]})
      if (fd != -1) {
        EXPECT_TRUE(is_fifo_fd(fd)) << "creation " << i << " kept a non-pipe";
      }
  }
  stop = true;
  swapper.join();
  RecordProperty("swaps", swaps.load());
  RecordProperty("refused", refused);

  EXPECT_EQ(mode_of(target) & 07777, 0600u);
  EXPECT_EQ(contents(target), kTargetText);
  // A last creation on a quiet path: exactly the ends of one queue are open, none left over.
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  EXPECT_EQ(open_fd_count(), fds);
  ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(8, 4, 4)), 0);
  EXPECT_EQ(receive_and_check(kTestQueue, 8, 4, 4), "");
}

}  // namespace
}  // namespace zamto_test
