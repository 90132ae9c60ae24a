// Queue ids, pipe paths and the creation of a queue's pipe.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "file_standins.h"
#include "log_capture.h"
#include "queue_test_env.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

// Checks how a queue id becomes a pipe path and what creating that pipe leaves behind when its
// steps succeed or fail. The tests start the library on a temporary directory, set the group or
// arm a fault before the create call, and then compare its result with the file on disk, the log
// lines and the descriptor slots in the shared zamto_os_data. A slot of -1 means that end is not
// open. Several tests finish with a send and a receive, because the return value alone does not
// tell whether the queue works.
constexpr int kLogError = ANDROID_LOG_ERROR;
// A group id that a root process can give a file; others can give only their own.
gid_t test_gps_gid() { return geteuid() == 0 ? 1021 : getegid(); }

// A missing path gives false: the && stops before st, which stat has not filled in, is read.
bool is_pipe(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(MsgQueueIndex, EachSingleBitIdNamesItsOwnPipe) {
  TempDir dir;
  start_library(dir.path());
  for (int index = 0; index < ZAMTO_MSG_QUEUE_COUNT; ++index) {
    SCOPED_TRACE(index);
    // Rules out only the refusal value 22, so a -1 from a later step such as the group change
    // would still pass. For index 5 the id is 0x20 and the file is zamto_pipe_5.
    EXPECT_NE(zamto_msg_queue_create(1u << index), 22);
    EXPECT_TRUE(is_pipe(dir.file("zamto_pipe_" + std::to_string(index))));
    EXPECT_NE(zamto_os_data.msg_queue_rd_fd[index], -1);
    EXPECT_NE(zamto_os_data.msg_queue_wr_fd[index], -1);
  }
}

TEST(MsgQueueIndex, IdZeroNamesQueueZero) {
  TempDir dir;
  start_library(dir.path());
  EXPECT_EQ(zamto_msg_queue_create(0), 0);
  EXPECT_TRUE(is_pipe(dir.file("zamto_pipe_0")));
  ASSERT_EQ(zamto_msg_send(0, make_record(8, 1, 2)), 0);
  // Sent under id 0 but received under ZAMTO_MODULE_IMC, which shows that both ids lead to the
  // same queue.
  EXPECT_EQ(receive_and_check(ZAMTO_MODULE_IMC, 8, 1, 2), "");
}

TEST(MsgQueueIndex, IdsThatNameNoQueueAreRefusedEverywhere) {
  TempDir dir;
  start_library(dir.path());
  const size_t blocks = live_block_count();
  // 0x003 has two bits set. 0x400 is a single bit, number 10, so its refusal holds only while
  // ZAMTO_MSG_QUEUE_COUNT is at most 10.
  for (uint32 id : {0x003u, 0x400u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    LogCapture log;
    // The id is logged as a signed number, hence the cast: 0xFFFFFFFF appears as -1 and 0x80000000
    // as -2147483648.
    const std::string refusal =
        "OS API: zamto_msg_queue_get_index unexpected msg queue id = " +
        std::to_string(static_cast<int>(id)) + "\n";
    EXPECT_EQ(zamto_msg_queue_create(id), 22);
    EXPECT_EQ(zamto_msg_send(id, make_record(8, 0, 0)), 22);
    EXPECT_EQ(zamto_msg_receive(id), nullptr);
    // One line each from the create, the send and the receive.
    EXPECT_EQ(log.count(kLogError, refusal), 3u);
    EXPECT_EQ(live_block_count(), blocks) << "a refused send still releases its record";
  }
  // A refused id must not touch another queue's slot either, so the whole table is checked.
  for (int index = 0; index < ZAMTO_MSG_QUEUE_COUNT; ++index) {
    EXPECT_EQ(zamto_os_data.msg_queue_rd_fd[index], -1);
    EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[index], -1);
  }
}

TEST(MsgQueueCreate, MakesFifo0660InGroupGpsWithTheLinesOfItsSteps) {
  TempDir dir;
  start_library(dir.path(), 4);
  set_gps_group(GpsGroup::kPresent, test_gps_gid());
  const std::string path = dir.file("zamto_pipe_5");
  LogCapture log;

  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), 0);

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The mask drops the file type and keeps the permission and special bits. A umask of 022 would
  // cut 0660 to 0640 at creation, so the exact value depends on the separate mode change.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, test_gps_gid());
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(last_chown_owner(), static_cast<uid_t>(-1)) << "the owner is left as it is";

  const int rd_fd = zamto_os_data.msg_queue_rd_fd[5];
  const int wr_fd = zamto_os_data.msg_queue_wr_fd[5];
  // Both numbers go into the expected log text below, so the test stops here if either end did not
  // open.
  ASSERT_GE(rd_fd, 0);
  ASSERT_GE(wr_fd, 0);
  // Compares the complete list, so an extra line or another order fails too. The err = 2 is
  // ENOENT: a fresh directory has no old pipe to remove.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "OS API: zamto_msg_queue_create for queue id = 0x20\n",
                "OS API: zamto_msg_queue_create failed to remove pipe " + path +
                    ", err = 2, ignore \n",
                "OS API: zamto_msg_queue_create open pipe for read name = " + path +
                    ", fd = " + std::to_string(rd_fd) + "\n",
                "OS API: zamto_msg_queue_create open pipe for write name = " + path +
                    ", fd = " + std::to_string(wr_fd) + "\n"}));
}

TEST(MsgQueueCreate, ReplacesWhateverLiesAtThePath) {
  TempDir dir;
  start_library(dir.path());
  // An ordinary file in the way would make the creation of a FIFO fail with EEXIST, so it has to
  // be removed first.
  const std::string path = dir.write("zamto_pipe_5", "stale");
  LogCapture log;
  EXPECT_NE(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), -1);
  EXPECT_TRUE(is_pipe(path));
  EXPECT_FALSE(log.any_contains("failed to remove pipe"));
}

TEST(MsgQueueCreate, MissingGpsGroupIsLoggedAndTheModeDecides) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kMissing);
  LogCapture log;
  // A missing group does not count as a failure, whereas a refused change to a known group gives
  // -1.
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), 0);
  EXPECT_TRUE(log.contains(kLogError,
                           "OS API: zamto_msg_queue_create getgrnam for gps failed, "
                           "error code = 0\n"));
  EXPECT_NE(zamto_os_data.msg_queue_rd_fd[5], -1);
  EXPECT_NE(zamto_os_data.msg_queue_wr_fd[5], -1);
}

TEST(MsgQueueCreate, RefusedGroupChangeGivesMinusOneWithBothDescriptorsOpen) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, 1021);
  // The armed EPERM makes the change fail even for root, which could otherwise set any group. It
  // is the error code 1 in the log line.
  fault::arm(fault::kFchownat, 1, EPERM);
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), -1);
  EXPECT_TRUE(log.contains(kLogError,
                           "OS API: zamto_msg_queue_create chown for pipe failed, gid = 1021, "
                           "result = -1, error code = 1\n"));
  // The same -1 comes with no open descriptor when the folder is missing, so callers cannot
  // conclude from it that the queue is unusable.
  EXPECT_NE(zamto_os_data.msg_queue_rd_fd[5], -1);
  EXPECT_NE(zamto_os_data.msg_queue_wr_fd[5], -1);
  // Usable all the same.
  ASSERT_EQ(zamto_msg_send(ZAMTO_MODULE_IWSS, make_record(8, 3, 4)), 0);
  EXPECT_EQ(receive_and_check(ZAMTO_MODULE_IWSS, 8, 3, 4), "");
}

TEST(MsgQueueCreate, MissingFolderFailsEveryStepAndStoresNothing) {
  TempDir dir;
  // This folder is never made, so the steps fail with ENOENT, the 2 in the lines below. The first
  // three failures are logged without ending the creation.
  start_library(dir.file("absent"));
  set_gps_group(GpsGroup::kPresent, test_gps_gid());
  const std::string path = pipe_path_of(5);
  const size_t fds = open_fd_count();
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), -1);
  const std::string head = "OS API: zamto_msg_queue_create ";
  for (const std::string &line :
       {head + "failed to remove pipe " + path + ", err = 2, ignore \n",
        head + "failed to create pipe " + path + ", err = 2, ignore \n",
        head + "failed to change mode for " + path + ", error = 2\n",
        head + "open pipe for read failed: name = " + path + ", err = 2\n"})
    EXPECT_TRUE(log.contains(kLogError, line)) << line;
  EXPECT_EQ(zamto_os_data.msg_queue_rd_fd[5], -1);
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[5], -1);
  EXPECT_EQ(open_fd_count(), fds);
}

TEST(MsgQueueCreate, FailedWriteOpenKeepsTheReadSideAndTheFirstSendOpensAgain) {
  TempDir dir;
  start_library(dir.path());
  // The filter limits the fault to the open for writing, so the read end opens normally. EMFILE is
  // the 24 in the log line.
  fault::arm(fault::kOpen, 1, EMFILE, fault::opened_for(O_WRONLY));
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), -1);
  EXPECT_TRUE(log.contains(kLogError, "OS API: zamto_msg_queue_create open pipe for write "
                                      "failed: name = " + pipe_path_of(5) + ", err = 24\n"));
  EXPECT_NE(zamto_os_data.msg_queue_rd_fd[5], -1);
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[5], -1);

  // The write slot is still -1 here, so the send has to open the pipe itself and store the
  // descriptor for later sends.
  ASSERT_EQ(zamto_msg_send(ZAMTO_MODULE_IWSS, make_record(8, 5, 6)), 0);
  EXPECT_NE(zamto_os_data.msg_queue_wr_fd[5], -1);
  EXPECT_EQ(receive_and_check(ZAMTO_MODULE_IWSS, 8, 5, 6), "");
}

// The non-blocking read end only saves the receive a call: without it the queue works as well,
// and neither a failed open nor a creation again leaves a descriptor behind.
TEST(MsgQueueCreate, FailedNonBlockingReadEndOpenChangesNoResultAndLeaksNothing) {
  TempDir dir;
  start_library(dir.path());
  set_gps_group(GpsGroup::kPresent, test_gps_gid());
  const size_t fds = open_fd_count();
  // O_NOATIME picks out the open of the private non-blocking end; the other two opens go through.
  fault::arm(fault::kOpen, 1, EMFILE, fault::with_flags(O_NOATIME));
  LogCapture log;
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), 0);
  std::vector<std::string> shown;
  // Lines below INFO are left out, among them those that report each successful open.
  for (const LogLine &line : log.lines())
    if (line.priority >= ANDROID_LOG_INFO) shown.push_back(line.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"OS API: zamto_msg_queue_create failed to remove "
                                             "pipe " + pipe_path_of(5) + ", err = 2, ignore \n"}))
      << "what any first creation writes, nothing more";
  // The two are the read and write descriptors. The second creation must keep this total, so it
  // cannot leave the first pair open beside a new one.
  EXPECT_EQ(open_fd_count(), fds + 2);
  EXPECT_EQ(zamto_msg_queue_create(ZAMTO_MODULE_IWSS), 0);
  EXPECT_EQ(open_fd_count(), fds + 2);

  ASSERT_EQ(zamto_msg_send(ZAMTO_MODULE_IWSS, make_record(8, 5, 6)), 0);
  EXPECT_EQ(receive_and_check(ZAMTO_MODULE_IWSS, 8, 5, 6), "");
}

TEST(MsgQueueCreate, PrefixOf63CharactersLeavesNoRoomForTheIndex) {
  TempDir dir;
  start_library(dir.path());
  std::string prefix = dir.path() + "/";
  // Pads with 'p' to exactly 63 characters: a 20-character directory and its slash make 21, so 42
  // are added. A longer directory path would be cut instead, and the file would land elsewhere.
  prefix.resize(63, 'p');
  snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s",
           prefix.c_str());
  // With the index cut off, all three ids share one path, and each creation replaces the pipe made
  // before it.
  for (uint32 id : {ZAMTO_MODULE_IMC, ZAMTO_MODULE_IPE, ZAMTO_MODULE_SLIMCW}) {
    EXPECT_NE(zamto_msg_queue_create(id), -1);
    EXPECT_TRUE(is_pipe(prefix));
  }
  size_t entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string(), prefix);
    ++entries;
  }
  // Needed beside the loop, which would pass without checking anything if the directory were
  // empty.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace zamto_test
