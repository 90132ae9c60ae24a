// Sending and receiving records: within a process, across processes, in the device's layout,
// and every way a send can fail.
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_sandbox.h"

#include "log_capture.h"
#include "queue_test_env.h"
#include "test_env.h"
#include "traffic.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kLogDebug = ANDROID_LOG_DEBUG;
constexpr int kLogError = ANDROID_LOG_ERROR;
const std::string kSend = "OS API: zamto_msg_send ";
// The 5 is the bit position of queue 32 (1 << 5), the queue number that the log lines print.
const std::string kDevicePipe = "/data/vendor/location/zamto/zamto_pipe_5";

// The fd is part of the text, so a failed open is matched by passing -1 and a successful one by
// passing the descriptor kept in zamto_os_data.
std::string open_for_write_line(const std::string &path, int fd) {
  return kSend + "open pipe for write name = " + path + ", fd = " + std::to_string(fd) + "\n";
}

// Records of 40 and 4096 bytes by turns; an empty payload has no room for origin and seq.
constexpr uint32 kExchangeCount = 24;
uint32 exchange_payload(uint32 i) { return i % 2 ? ZAMTO_MSG_MAX_PAYLOAD_SIZE : 0; }
// Gives the value expected in both tag fields: record 3 is full and carries 3, record 2 is empty
// and expects 0.
uint32 exchange_tag(uint32 i) { return exchange_payload(i) ? i : 0; }

// The receiving process: creates the queue, says so, and checks every record in order. It
// acknowledges each one, so that the sender never outruns it and fills the pipe.
int receive_exchange(const std::string &dir, Signal &ready, Signal &received) {
  start_library(dir);
  // The exit codes tell the parent which step failed: 10 for the creation, 11 for a bad record, 12
  // for a block count that changed.
  if (zamto_msg_queue_create(kTestQueue) == -1) return 10;
  const size_t blocks = live_block_count();
  // Raised only once the pipe exists, because the sender opens it by path on its first send.
  ready.raise();
  for (uint32 i = 0; i < kExchangeCount; ++i) {
    zamto_msg_s_type *msg = zamto_msg_receive(kTestQueue);
    std::string fault = check_record(msg, exchange_payload(i), exchange_tag(i), exchange_tag(i));
    // Record i must carry msg_id i, so the sender's numbering has to start at 0 for this exchange.
    // msg is dereferenced only after check_record has found no fault.
    if (fault.empty() && msg->msg_id != i) fault = "msg_id " + std::to_string(msg->msg_id);
    zamto_msg_free(msg, __FILE__, __LINE__);
    if (!fault.empty()) {
      fprintf(stderr, "record %u: %s\n", i, fault.c_str());
      return 11;
    }
    received.raise();
  }
  return live_block_count() == blocks ? 0 : 12;
}

// This process sends, for the first time, to a queue that a child process created.
void exchange_with_receiver_child(const std::string &dir) {
  Signal ready;
  Signal received;
  // The child creates the queue and this process never does, which leaves it without a write
  // descriptor. The -1 asserted below confirms that, since otherwise the first send would not have
  // to open the path.
  const pid_t child = run_child([&] { return receive_exchange(dir, ready, received); });
  ASSERT_TRUE(ready.wait()) << "the receiver did not start";
  start_library(dir, 4);
  const std::string path = pipe_path_of(kTestQueueIndex);
  ASSERT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], -1);
  // This process only waits on this signal. The call comes before the descriptor baseline, so that
  // nothing it changes there can disturb the + 1 check.
  received.stop_raising();
  const size_t fds = open_fd_count();
  const size_t blocks = live_block_count();
  LogCapture log;

  for (uint32 i = 0; i < kExchangeCount; ++i) {
    ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(exchange_payload(i), exchange_tag(i),
                                                     exchange_tag(i))),
              0)
        << i;
    ASSERT_TRUE(received.wait()) << "the receiver ended at record " << i;
  }

  const int kept = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
  EXPECT_NE(kept, -1) << "the descriptor is kept for later sends";
  EXPECT_EQ(log.count(kLogDebug, open_for_write_line(path, kept)), 1u) << "opened once";
  // The one extra descriptor is the kept write end. Any further open left behind during the 24
  // sends would raise the count.
  EXPECT_EQ(open_fd_count(), fds + 1);
  EXPECT_EQ(live_block_count(), blocks) << "every sent record was released";
  EXPECT_EQ(wait_child(child), 0);
}

TEST(MsgQueueSendReceive, RecordsArriveWholeAndInOrder) {
  TempDir dir;
  // The tests that look for debug lines pass 4 here; those that compare only error lines leave it
  // out.
  start_library(dir.path(), 4);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  // All five records are queued before the first receive, so they must fit in the pipe together.
  // Each is 40 bytes longer than its payload: 40 + 48 + 1040 + 4096 + 48 = 5272 bytes.
  const std::vector<uint32> payloads = {0, 8, 1000, ZAMTO_MSG_MAX_PAYLOAD_SIZE, 8};
  const size_t fds = open_fd_count();
  const size_t blocks = live_block_count();
  LogCapture log;
  for (uint32 i = 0; i < payloads.size(); ++i)
    ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(payloads[i], i, i * 3)), 0);
  EXPECT_EQ(live_block_count(), blocks);
  for (uint32 i = 0; i < payloads.size(); ++i) {
    zamto_msg_s_type *msg = zamto_msg_receive(kTestQueue);
    // The two tag values differ, 2 and 6 for the third record, so that a swap of the fields would
    // show. The empty record has no room for them and expects 0 for both.
    const uint32 tag = payloads[i] ? i : 0;
    EXPECT_EQ(check_record(msg, payloads[i], tag, payloads[i] ? i * 3 : 0), "") << i;
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_id, i);
    EXPECT_EQ(live_block_count(), blocks + 1) << "a received record is a tracked block";
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  EXPECT_EQ(live_block_count(), blocks);
  // The baseline was taken after the queue was created, so an equal count means that sending from
  // the creating process needs no further descriptor.
  EXPECT_EQ(open_fd_count(), fds);
  EXPECT_EQ(log.count(kLogDebug, kSend + "zamto_msg_send on queue 32, msg type = "
                                          "MSG_TYPE_IWMM_IWSS_REQ_START done\n"),
            payloads.size());
  EXPECT_EQ(log.count(kLogDebug, "OS API: zamto_msg_receive is called on msg queue 32\n"),
            payloads.size());
  // The expected text starts with the digit 0, where the other lines have the letter O, and has to
  // match what the library logs.
  EXPECT_TRUE(log.contains(kLogDebug, "0S API: zamto_msg_receive msg type = "
                                      "MSG_TYPE_IWMM_IWSS_REQ_START, msg id = 3\n"));
}

TEST(MsgQueueSendReceive, ReceiveOnAQueueThisProcessDidNotCreate) {
  TempDir dir;
  start_library(dir.path());
  LogCapture log;
  // Although the logged text says "exit program", the call is expected to return null and leave
  // the process running.
  EXPECT_EQ(zamto_msg_receive(kTestQueue), nullptr);
  EXPECT_TRUE(log.contains(kLogError,
                           "OS API: zamto_msg_receive msg write found -1 for rdfd, exit program\n"));
}

TEST(MsgQueueCrossProcess, FirstSendOpensThePipeByPathAndKeepsIt) {
  TempDir dir;
  exchange_with_receiver_child(dir.path());
}

TEST(MsgQueueDeviceLayout, BuiltInPrefixGivesTheDevicePipeInGroupGps) {
  if (in_device_sandbox()) {
    // An empty directory selects the built-in prefix, which the path check below confirms. A fatal
    // assertion inside the helper returns from the helper only, so the checks after it still run.
    exchange_with_receiver_child("");
    EXPECT_EQ(pipe_path_of(kTestQueueIndex), kDevicePipe);
    struct stat st;
    ASSERT_EQ(stat(kDevicePipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The mask keeps the permission, set-id and sticky bits, so this demands exactly read and
    // write for owner and group and nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    const struct group *gps = getgrnam("gps");
    ASSERT_NE(gps, nullptr);
    EXPECT_EQ(st.st_gid, gps->gr_gid);
    return;
  }
  run_in_device_sandbox();
}

TEST(MsgQueueSendFailure, NullRecordIsRefused) {
  TempDir dir;
  start_library(dir.path());
  LogCapture log;
  EXPECT_EQ(zamto_msg_send(kTestQueue, nullptr), 22);
  // Comparing the whole log, not just one line, also shows that nothing else was reported for the
  // refused record.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             kSend + "try to send msg with null pointer, ignore \n"}));
}

TEST(MsgQueueSendFailure, QueueNobodyCreatedDropsTheRecord) {
  TempDir dir;
  start_library(dir.path(), 4);
  const size_t fds = open_fd_count();
  // Counted before the record is made, so an equal count after the send proves that a failing send
  // releases the record too. The caller must not free it again.
  const size_t blocks = live_block_count();
  zamto_msg_s_type *msg = make_record(8, 1, 1);
  LogCapture log;
  EXPECT_EQ(zamto_msg_send(kTestQueue, msg), 22);
  EXPECT_TRUE(log.contains(kLogDebug, open_for_write_line(pipe_path_of(kTestQueueIndex), -1)));
  EXPECT_TRUE(log.contains(kLogError,
                           kSend + "msg write found -1 for wrfd for queue 32, silent ignore \n"));
  // The "done" line is logged even though the send returned 22, so it is no proof of delivery;
  // only the return value is.
  EXPECT_TRUE(log.contains(kLogDebug, kSend + "zamto_msg_send on queue 32, msg type = "
                                              "MSG_TYPE_IWMM_IWSS_REQ_START done\n"));
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], -1);
  EXPECT_EQ(live_block_count(), blocks);
  EXPECT_EQ(open_fd_count(), fds);
}

TEST(MsgQueueSendFailure, FullPipeReopensOnceThenDropsAndTheNextSendOpensAgain) {
  TempDir dir;
  start_library(dir.path(), 4);
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const size_t fds = open_fd_count();
  const size_t blocks = live_block_count();
  const std::string path = pipe_path_of(kTestQueueIndex);

  uint32 written = 0;
  LogCapture log;
  // The bound keeps a pipe that never fills from looping forever. The default Linux capacity of
  // 65536 bytes is reached after 16 records of 4096 bytes, far below 1000.
  for (; written < 1000; ++written) {
    // Cleared before every send, so that after the loop the log holds only the lines of the send
    // that failed.
    log.clear();
    if (zamto_msg_send(kTestQueue, make_record(ZAMTO_MSG_MAX_PAYLOAD_SIZE, 1, written)) != 0)
      break;
  }
  ASSERT_LT(written, 1000u) << "the pipe never filled";
  // A record of 4096 bytes does not exceed PIPE_BUF, so a non-blocking write takes it whole or
  // fails with EAGAIN. That is why write_len is -1 and never a partial length.
  const std::string failed = kSend + "msg write failed, write_len = -1, expected len = 4096, "
                                     "err= " + std::to_string(EAGAIN) + ", ";
  std::vector<std::string> texts;
  for (const std::string &text : log.texts())
    if (text.rfind(kSend, 0) == 0) texts.push_back(text);
  // The order is: first write fails, pipe is opened again, second write fails. The fourth line is
  // counted but not compared.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], failed + "pipe will be re-opened\n");
  EXPECT_EQ(texts[1].rfind(kSend + "open pipe for write name = " + path + ", fd = ", 0), 0u);
  EXPECT_EQ(texts[2], failed + "ignore\n");
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], -1);
  EXPECT_EQ(live_block_count(), blocks) << "the dropped record was released";
  // The baseline includes the write descriptor from the queue's creation. The re-open adds one,
  // then both are closed: fds + 1 - 2 = fds - 1.
  EXPECT_EQ(open_fd_count(), fds - 1) << "the failed descriptors were closed";

  // Taking out one full record makes room for exactly the one that is sent next.
  zamto_msg_s_type *first = zamto_msg_receive(kTestQueue);
  EXPECT_EQ(check_record(first, ZAMTO_MSG_MAX_PAYLOAD_SIZE, 1, 0), "");
  zamto_msg_free(first, __FILE__, __LINE__);
  log.clear();
  // Reuses the seq of the dropped record. If 16 were written, 0 to 15 were queued and 16 was
  // dropped; after record 0 is taken out and 16 is sent anew, the loop below must find 1 to 16
  // without a gap.
  EXPECT_EQ(zamto_msg_send(kTestQueue, make_record(ZAMTO_MSG_MAX_PAYLOAD_SIZE, 1, written)), 0);
  const int reopened = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
  EXPECT_NE(reopened, -1);
  EXPECT_TRUE(log.contains(kLogDebug, open_for_write_line(path, reopened)));

  // Everything that was reported written arrives, in order; the dropped one never does.
  for (uint32 seq = 1; seq <= written; ++seq) {
    EXPECT_EQ(receive_and_check(kTestQueue, ZAMTO_MSG_MAX_PAYLOAD_SIZE, 1, seq), "");
  }
  EXPECT_EQ(live_block_count(), blocks);
  // The re-opened write descriptor makes up for the one missing above, so the count is back at its
  // baseline.
  EXPECT_EQ(open_fd_count(), fds);
}

TEST(MsgQueueSendFailure, ReceiverThatWentAwayIsReportedAndTheSignalIsTheCallers) {
  TempDir dir;
  Signal ready;
  Signal leave;
  const pid_t child = run_child([&] {
    start_library(dir.path());
    if (zamto_msg_queue_create(kTestQueue) == -1) return 10;
    ready.raise();
    zamto_msg_s_type *msg = zamto_msg_receive(kTestQueue);
    const bool intact = check_record(msg, 8, 2, 2).empty();
    zamto_msg_free(msg, __FILE__, __LINE__);
    return intact ? 0 : 11;
  });
  ASSERT_TRUE(ready.wait());
  start_library(dir.path());
  struct sigaction pipe_action;
  // A null new action only reads the current one, which shows what the library left in place
  // before the test changes it.
  sigaction(SIGPIPE, nullptr, &pipe_action);
  EXPECT_EQ(pipe_action.sa_handler, SIG_DFL) << "the library installs no handler";
  // Under the default action, writing to a pipe without a reader would kill this process. Ignoring
  // the signal turns that into a failed write with EPIPE, which the send can report.
  signal(SIGPIPE, SIG_IGN);  // this process's own choice

  ASSERT_EQ(zamto_msg_send(kTestQueue, make_record(8, 2, 2)), 0);
  // The child holds the read end, so it must be gone before the second send; otherwise that write
  // could still succeed.
  ASSERT_EQ(wait_child(child), 0);
  const size_t blocks = live_block_count();
  LogCapture log;
  EXPECT_EQ(zamto_msg_send(kTestQueue, make_record(8, 2, 3)), 22);
  // The library was started without the 4 here, so the debug lines for the re-open and for "done"
  // are not expected in the list. The length of 48 is the 8 byte payload plus 40.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                kSend + "msg write failed, write_len = -1, expected len = 48, err= " +
                    std::to_string(EPIPE) + ", pipe will be re-opened\n",
                kSend + "msg write found -1 for wrfd for queue 32, silent ignore \n"}));
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[kTestQueueIndex], -1);
  EXPECT_EQ(live_block_count(), blocks);
}

TEST(MsgQueueSendFailure, DamagedRecordEndsTheSenderAfterItsErrorLine) {
  // This style runs the test binary again for each death case instead of only forking, so the
  // set-up below is repeated in the new process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Damage {
    const char *what;
    void (*apply)(zamto_msg_s_type *);
    const char *line;
  };
  // Setting bit 32 leaves the low half of the watermark intact, so a check of 32 bits alone would
  // miss it; the eight hex digits in the pattern are that low half. The sizes 4097 and 31 lie one
  // outside the limits of 4096 and of the 32 byte header.
  const Damage damages[] = {
      {"watermark", [](zamto_msg_s_type *m) { m->padding = 0x1234; },
       "msg watermark altered, padding = 0x1234, exit program"},
      {"watermark high half", [](zamto_msg_s_type *m) { m->padding |= 1ull << 32; },
       "msg watermark altered, padding = 0x1[0-9a-f]{8}, exit program"},
      {"size above 4096", [](zamto_msg_s_type *m) { m->msg_size = 4097; },
       "msg size is greater than PIPE_BUF, exit program"},
      {"size below a header", [](zamto_msg_s_type *m) { m->msg_size = 31; },
       "msg size = 31 is smaller than the msg header, exit program"},
  };
  TempDir dir;
  start_library(dir.path());
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.what);
    // EXPECT_DEATH matches only what the dying process writes to stderr, so the log is sent there
    // first. The pattern also requires the error line to come before the assertion's message.
    EXPECT_DEATH(
        {
          __android_log_set_logger(__android_log_stderr_logger);
          zamto_msg_s_type *msg = make_record(8, 4, 4);
          damage.apply(msg);
          zamto_msg_send(kTestQueue, msg);
        },
        std::string("zamto_msg_send ") + damage.line + ".*Assertion `0' failed");
  }
}

// Many processes and threads sending to one queue at once.
class MsgQueueManySenders : public ::testing::TestWithParam<uint32> {};

TEST_P(MsgQueueManySenders, EverySuccessfulSendArrivesOnceIntactAndDropsAreAccounted) {
  TempDir dir;
  ManySendersPlan plan;
  plan.dir = dir.path();
  plan.processes = 4;
  plan.threads = 4;
  plan.per_thread = 300;
  plan.payload_size = GetParam();
  const ManySendersResult result = run_many_senders(plan);

  EXPECT_EQ(result.failed_children, 0);
  // Each attempt ends as sent or dropped, 4800 in all. Together with received == sent below, this
  // means that no record reported as sent was lost on the way.
  EXPECT_EQ(result.sent + result.dropped, 4u * 4u * 300u);
  EXPECT_EQ(result.received, result.sent);
  EXPECT_EQ(result.damaged, 0u);
  EXPECT_EQ(result.duplicates, 0u);
  EXPECT_EQ(result.unaccounted, 0u);
}

// The upper size gives records of 4096 bytes, the largest that Linux writes to a pipe in one
// piece. Anything longer could be interleaved with the records of other senders.
INSTANTIATE_TEST_SUITE_P(RecordSizes, MsgQueueManySenders,
                         ::testing::Values(kMinTrafficPayload, ZAMTO_MSG_MAX_PAYLOAD_SIZE));

}  // namespace
}  // namespace zamto_test
