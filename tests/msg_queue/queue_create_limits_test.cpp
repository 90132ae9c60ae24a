// Creation under what a module's process may be started with: any file-creation mask, a user
// that is not root, a process of the group that does not own the pipe, few descriptors left; and
// the ends it stores, with exactly their flags.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "file_standins.h"
#include "log_capture.h"
#include "queue_test_env.h"
#include "test_env.h"
#include "traffic.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr uid_t kNobody = 65534;

// Makes this test process a user that is not root, owning `dir`; a process that is not root
// already stays as it is. Irreversible: each case runs in a process of its own.
void become_unprivileged(const std::string &dir) {
  if (geteuid() != 0) return;
  ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(setgroups(0, nullptr), 0);
  ASSERT_EQ(setresgid(kNobody, kNobody, kNobody), 0);
  ASSERT_EQ(setresuid(kNobody, kNobody, kNobody), 0);
  // A change of user makes a process undumpable; keep /proc/self as the process's own.
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1), 0);
}

int status_flags(int fd) { return fcntl(fd, F_GETFL); }

// The status flags that an end of a FIFO opened with exactly `flags` shows: the kernel adds
// O_LARGEFILE, whose value the C library may not name.
int flags_shown_for(const TempDir &dir, int flags) {
  const std::string path = dir.file("reference");
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const int fd = open(path.c_str(), flags);
  const int shown = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (fd >= 0) close(fd);
  if (holder >= 0) close(holder);
  return shown;
}

// The queue's private read end, beside its exported ends: the one other descriptor of this
// process on the same pipe; -1 when there is none, or more than one.
int private_end_of(int index) {
  const int rd_fd = zamto_os_data.msg_queue_rd_fd[index];
  const int wr_fd = zamto_os_data.msg_queue_wr_fd[index];
  struct stat pipe;
  if (fstat(rd_fd, &pipe) != 0) return -1;
  std::vector<int> others;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat st;
    if (fd != rd_fd && fd != wr_fd && fstat(fd, &st) == 0 && st.st_dev == pipe.st_dev &&
        st.st_ino == pipe.st_ino)
      others.push_back(fd);
  }
  return others.size() == 1 ? others[0] : -1;
}

TEST(MsgQueueCreateLimits, AnyUmaskGivesMode0660InGroupGpsToAUserThatIsNotRoot) {
  TempDir dir;
  become_unprivileged(dir.path());
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, getegid());
  const mode_t masks[] = {0, 022, 0222, 0277, 0777};
  for (int index = 0; index < static_cast<int>(sizeof(masks) / sizeof(masks[0])); ++index) {
    SCOPED_TRACE(masks[index]);
    umask(masks[index]);
    LogCapture log;
    EXPECT_EQ(zamto_msg_queue_create(1u << index), 0);
    struct stat st;
    ASSERT_EQ(stat(pipe_path_of(index).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, getegid());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "OS API: zamto_msg_queue_create failed to remove pipe " +
                               pipe_path_of(index) + ", err = 2, ignore \n"}));
    ASSERT_EQ(zamto_msg_send(1u << index, make_record(8, 1, 2)), 0);
    EXPECT_EQ(receive_and_check(1u << index, 8, 1, 2), "");
  }
}

TEST(MsgQueueCreateLimits, EndsCarryExactlyTheirFlags) {
  TempDir dir;
  start_library(dir.path());
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const int read_flags = flags_shown_for(dir, O_RDWR);
  const int write_flags = flags_shown_for(dir, O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(status_flags(zamto_os_data.msg_queue_rd_fd[kTestQueueIndex]), read_flags);
  EXPECT_EQ(status_flags(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex]), write_flags);
  const int private_end = private_end_of(kTestQueueIndex);
  ASSERT_NE(private_end, -1);
  EXPECT_EQ(status_flags(private_end), flags_shown_for(dir, O_RDONLY | O_NONBLOCK | O_NOATIME));
  EXPECT_NE(fcntl(private_end, F_GETFD) & FD_CLOEXEC, 0);

  // Another queue, whose write end a send opens by its path.
  fault::arm(fault::kOpen, 1, EMFILE, fault::opened_for(O_WRONLY));
  ASSERT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IPE), -1);
  ASSERT_EQ(zamto_os_data.msg_queue_wr_fd[1], -1);
  ASSERT_EQ(zamto_msg_send(ZAMTO_MODULE_IPE, make_record(8, 1, 1)), 0);
  EXPECT_EQ(status_flags(zamto_os_data.msg_queue_wr_fd[1]), write_flags);
}

// A process of the group that does not own the pipe may not ask for O_NOATIME: it gets the
// private end without it, silently.
TEST(MsgQueueCreateLimits, NoAtimeRefusedOpensThePrivateEndWithoutIt) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, getegid());
  const size_t fds = open_fd_count();
  // As the kernel refuses the flag on a file the process does not own.
  const fault::Arm refused =
      fault::arm(fault::kOpen, fault::from(1), EPERM, fault::with_flags(O_NOATIME));
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  EXPECT_TRUE(refused.fired());
  const int private_end = private_end_of(kTestQueueIndex);
  ASSERT_NE(private_end, -1);
  EXPECT_EQ(status_flags(private_end), flags_shown_for(dir, O_RDONLY | O_NONBLOCK));
  EXPECT_NE(fcntl(private_end, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_FALSE(log.any_contains("no non-blocking read end"));
  EXPECT_EQ(open_fd_count(), fds + 3);

  ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(8, 5, 6)), 0);
  EXPECT_EQ(receive_and_check(kTestQueue, 8, 5, 6), "");
}

// Holds every descriptor below the limit it sets, so that exactly `left` are free.
class DescriptorsLeft {
 public:
  explicit DescriptorsLeft(int left) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
      // Every lower number is taken once open returns one above the highest in use.
      if (fd > highest_in_use()) break;
    }
    close(fillers_.back());
    const rlim_t limit = static_cast<rlim_t>(fillers_.back() + left);
    fillers_.pop_back();
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorsLeft() {
    setrlimit(RLIMIT_NOFILE, &saved_);
    for (int fd : fillers_) close(fd);
  }
  DescriptorsLeft(const DescriptorsLeft &) = delete;
  DescriptorsLeft &operator=(const DescriptorsLeft &) = delete;

 private:
  // The highest descriptor open apart from the last filler.
  int highest_in_use() const {
    int highest = -1;
    for (int fd = 0; fd < fillers_.back(); ++fd)
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    return highest;
  }
  struct rlimit saved_;
  std::vector<int> fillers_;
};

// With two descriptors left the queue gets both its ends, each step in its turn; only the
// private read end, a saving and no part of the queue, is missing. With one left a step that
// holds the file while it changes it takes the last one, so the read end cannot be had.
TEST(MsgQueueCreateLimits, FewDescriptorsLeftFailTheStepsInTheirOrder) {
  struct Case {
    int left;
    int32 result;
    bool read_end;  // whether the read end was opened
  };
  const Case cases[] = {{2, 0, true}, {1, -1, false}};
  TempDir dir;
  start_library(dir.path(), 4);
  set_gps_group(GpsGroup::kPresent, getegid());
  int index = 0;  // a queue of its own for each case
  for (const Case &c : cases) {
    SCOPED_TRACE(c.left);
    const uint32 queue = 1u << index;
    const std::string path = pipe_path_of(index);
    const std::string head = "OS API: zamto_msg_queue_create ";
    LogCapture log;
    int32 result;
    {
      DescriptorsLeft limit(c.left);
      result = zamto_msg_queue_create(queue);
    }
    EXPECT_EQ(result, c.result);
    const int rd_fd = zamto_os_data.msg_queue_rd_fd[index];
    const int wr_fd = zamto_os_data.msg_queue_wr_fd[index];
    char id_line[64];
    snprintf(id_line, sizeof(id_line), "for queue id = 0x%x\n", queue);
    ++index;
    std::vector<std::string> expected = {
        head + id_line,
        head + "failed to remove pipe " + path + ", err = 2, ignore \n",
        head + "open pipe for read name = " + path + ", fd = " + std::to_string(rd_fd) + "\n"};
    if (c.read_end) {
      expected.push_back(head + "open pipe for write name = " + path +
                         ", fd = " + std::to_string(wr_fd) + "\n");
      expected.push_back(head + "no non-blocking read end for " + path +
                         ", fd = -1, err = 24\n");
    } else {
      expected.push_back(head + "open pipe for read failed: name = " + path + ", err = 24\n");
    }
    std::vector<std::string> creation;
    for (const std::string &text : log.texts())
      if (text.compare(0, head.size(), head) == 0) creation.push_back(text);
    EXPECT_EQ(creation, expected);
    EXPECT_EQ(rd_fd != -1, c.read_end);
    EXPECT_EQ(wr_fd != -1, c.read_end);
    if (c.read_end) {
      ASSERT_EQ(zamto_msg_send(queue, make_record(8, 1, 1)), 0);
      EXPECT_EQ(receive_and_check(queue, 8, 1, 1), "");
    }
  }
}

}  // namespace
}  // namespace zamto_test
