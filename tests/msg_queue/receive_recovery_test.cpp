// What a receive does with a stream it cannot trust: records whose header disagrees with their
// size, records cut short by their writer, and failures inside a receive. Each receive consumes
// the record whose size word it took, never waits for bytes nobody wrote, and the records
// behind arrive intact. Each case runs with the queue's non-blocking read end, and without it
// (its open failed), when the receive polls before reading.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "heap_standin.h"
#include "log_capture.h"
#include "queue_test_env.h"
#include "raw_stream.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kLogError = ANDROID_LOG_ERROR;
constexpr uint32 kTag = 7;
constexpr uint32 kIntactPayload = 8;

enum class RestEnd { kNonBlocking, kPolled };

const char *rest_end_name(RestEnd end) {
  return end == RestEnd::kNonBlocking ? "NonBlockingEnd" : "PolledEnd";
}
// Shown by name in the test list, not as bytes.
void PrintTo(RestEnd end, std::ostream *out) { *out << rest_end_name(end); }

class MsgQueueReceive : public ::testing::TestWithParam<RestEnd> {
 protected:
  void SetUp() override {
    start_library(dir_.path());
    // Only the private end asks for O_NOATIME: its open fails for the polled rest, and is only
    // counted otherwise.
    const bool polled = GetParam() == RestEnd::kPolled;
    const fault::Arm rest_end = fault::arm(fault::kOpen, polled ? 1 : 0, EMFILE,
                                           fault::with_flags(O_NOATIME));
    ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
    ASSERT_EQ(rest_end.fired(), polled);
    rest_end.disarm();
    fd_ = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
    intact_ = record_bytes(kIntactPayload, kTag);
    blocks_ = live_block_count();
  }

  // The next receive returns the intact record.
  void expect_intact_next() {
    ASSERT_TRUE(readable_soon(zamto_os_data.msg_queue_rd_fd[kTestQueueIndex]));
    EXPECT_EQ(receive_and_check(kTestQueue, kIntactPayload, kTag, kTag), "");
    EXPECT_EQ(live_block_count(), blocks_);
  }

  TempDir dir_;
  int fd_ = -1;
  std::string intact_;
  size_t blocks_ = 0;
};

std::string payload_line(uint32 payload_size, uint32 msg_size) {
  return "OS API: zamto_msg_receive msg payload size = " + std::to_string(payload_size) +
         " does not fit in msg size = " + std::to_string(msg_size) + ", msg dropped\n";
}

TEST_P(MsgQueueReceive, RecordWhosePayloadLiesBeyondItIsRefused) {
  struct Claim {
    uint32 msg_size;
    uint32 payload_size;
  };
  const Claim beyond[] = {{32, 4056}, {36, 1}, {40, 1}, {100, 61}, {4096, 4057},
                          {4096, 0xFFFFFFFFu}};
  for (const Claim &claim : beyond) {
    SCOPED_TRACE(std::to_string(claim.msg_size) + "/" + std::to_string(claim.payload_size));
    LogCapture log;
    ASSERT_TRUE(write_bytes(fd_, sealed_record(claim.msg_size, claim.payload_size) + intact_));
    EXPECT_EQ(zamto_msg_receive(kTestQueue), nullptr);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{payload_line(claim.payload_size, claim.msg_size)});
    EXPECT_EQ(log.lines().at(0).priority, kLogError);
    EXPECT_EQ(live_block_count(), blocks_) << "the refused block was released";
    expect_intact_next();
  }
}

TEST_P(MsgQueueReceive, RecordWhosePayloadFitsIsKept) {
  struct Claim {
    uint32 msg_size;
    uint32 payload_size;
  };
  // What the allocator writes, and smaller claims, which a module can read without overrun.
  const Claim fitting[] = {{32, 0}, {39, 0}, {40, 0}, {100, 60}, {100, 10}, {4096, 4056}};
  for (const Claim &claim : fitting) {
    SCOPED_TRACE(std::to_string(claim.msg_size) + "/" + std::to_string(claim.payload_size));
    ASSERT_TRUE(write_bytes(fd_, sealed_record(claim.msg_size, claim.payload_size)));
    zamto_msg_s_type *msg = zamto_msg_receive(kTestQueue);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_size, claim.msg_size);
    EXPECT_EQ(msg->payload_size, claim.payload_size);
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  EXPECT_EQ(live_block_count(), blocks_);
}

TEST_P(MsgQueueReceive, RecordCutShortByItsWriterIsGivenUpWithoutWaiting) {
  struct Cut {
    std::string bytes;
    std::string error_line;
  };
  const std::string head = "OS API: zamto_msg_receive failed to read out msg size, read_len = 4";
  const std::string corrupted = "0S API: zamto_msg_receive msg size is corrupted, read out size = ";
  const Cut cuts[] = {
      {word(20), head + ", msg_size = 20, err = 0, exit program\n"},
      {word(20) + "abc", head + ", msg_size = 20, err = 0, exit program\n"},
      {word(100), corrupted + "0, expected size = 96, err = 0, exit program\n"},
      {word(4096) + "abc", corrupted + "3, expected size = 4092, err = 0, exit program\n"},
  };
  for (const Cut &cut : cuts) {
    SCOPED_TRACE(cut.error_line);
    LogCapture log;
    ASSERT_TRUE(write_bytes(fd_, cut.bytes));
    std::future<zamto_msg_s_type *> pending =
        std::async(std::launch::async, [] { return zamto_msg_receive(kTestQueue); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the receive waits for bytes that were never written";
      write_bytes(fd_, intact_);  // lets it end, at the cost of this record
      zamto_msg_free(pending.get(), __FILE__, __LINE__);
      return;
    }
    EXPECT_EQ(pending.get(), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{cut.error_line});
    EXPECT_EQ(live_block_count(), blocks_);
    // Written after the receive gave up on the cut record, so it must arrive whole.
    ASSERT_TRUE(write_bytes(fd_, intact_));
    expect_intact_next();
  }
}

TEST_P(MsgQueueReceive, FailedAllocationStillConsumesTheRecord) {
  if (!heap_standin_available())
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced by the test's malloc";
  constexpr uint32 kOddPayload = 1237;  // a block size nothing else asks for
  const std::string unkept = record_bytes(kOddPayload, 1);
  ASSERT_TRUE(write_bytes(fd_, unkept + intact_ + intact_));
  LogCapture log;
  fault::arm(fault::kMalloc, 1, ENOMEM, fault::of_size(unkept.size()));
  EXPECT_EQ(zamto_msg_receive(kTestQueue), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"ZAMTO OS: memory allocation failed \n"});
  expect_intact_next();
  expect_intact_next();
}

TEST_P(MsgQueueReceive, InterruptedOrShortReadOfTheRestIsCompleted) {
  for (const fault::Outcome &outcome : {fault::Outcome(EINTR), fault::short_read()}) {
    SCOPED_TRACE(outcome.kind == fault::Outcome::kShortRead ? "short read" : "interrupted");
    LogCapture log;
    ASSERT_TRUE(write_bytes(fd_, intact_ + intact_));
    // Past the size word, into the record's rest.
    const fault::Arm rest_read =
        fault::arm(fault::kRead, 1, outcome, fault::larger_than(sizeof(uint32)));
    expect_intact_next();
    EXPECT_TRUE(rest_read.fired());
    expect_intact_next();
    EXPECT_FALSE(log.any_contains("corrupted"));
  }
}

INSTANTIATE_TEST_SUITE_P(RestEnds, MsgQueueReceive,
                         ::testing::Values(RestEnd::kNonBlocking, RestEnd::kPolled),
                         [](const ::testing::TestParamInfo<RestEnd> &info) {
                           return std::string(rest_end_name(info.param));
                         });

// Damaged bytes written straight into a queue's pipe: the receive refuses them, leaks nothing,
// and where the damaged record's size is known, the next receive starts on a record boundary.
struct DamagedStream {
  const char *what;
  std::string bytes;
  std::string error_line;
  // True when the damaged record's rest is consumed exactly, so an intact record already
  // waiting behind it is the next one received.
  bool next_record_behind_it;
};

std::string size_line(int read_len, uint32 size_word) {
  return "OS API: zamto_msg_receive failed to read out msg size, read_len = " +
         std::to_string(read_len) + ", msg_size = " + std::to_string(size_word) +
         ", err = 0, exit program\n";
}

TEST(MsgQueueDamagedStream, IsRefusedWithoutLeaksAndFramingRecoversWhereItCan) {
  TempDir dir;
  start_library(dir.path());
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  const int fd = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
  zamto_msg_s_type *sealed = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
  const uint64 watermark = sealed->padding;
  zamto_msg_free(sealed, __FILE__, __LINE__);
  const std::string intact = record_bytes(8, 7);

  const DamagedStream cases[] = {
      {"size word above 4096", word(5000), size_line(4, 5000), false},
      {"half a size word", std::string("\x28\x00", 2), size_line(2, 40), false},
      {"size word below 4", word(2), size_line(4, 2), true},
      {"size word of 4", word(4), size_line(4, 4), true},
      {"size word below a header", word(20) + std::string(16, 'x'), size_line(4, 20), true},
      {"size word of 31", word(31) + std::string(27, 'y'), size_line(4, 31), true},
      {"rest shorter than its size", word(100) + std::string(50, 'z'),
       "0S API: zamto_msg_receive msg size is corrupted, read out size = 50, "
       "expected size = 96, err = 0, exit program\n",
       false},
      {"watermark of zero", with_padding(record_bytes(0, 0), 0),
       "OS API: zamto_msg_receive msg watermark altered, exit program\n", true},
      {"watermark with a high half", with_padding(record_bytes(8, 1), watermark | 1ull << 32),
       "OS API: zamto_msg_receive msg watermark altered, exit program\n", true},
  };
  const size_t blocks = live_block_count();
  const size_t fds = open_fd_count();
  for (const DamagedStream &damaged : cases) {
    SCOPED_TRACE(damaged.what);
    LogCapture log;
    std::string stream = damaged.bytes;
    if (damaged.next_record_behind_it) stream += intact;
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

    EXPECT_EQ(zamto_msg_receive(kTestQueue), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{damaged.error_line});
    EXPECT_EQ(live_block_count(), blocks) << "the refused block was released";

    if (!damaged.next_record_behind_it) {
      ASSERT_EQ(write(fd, intact.data(), intact.size()), static_cast<ssize_t>(intact.size()));
    }
    EXPECT_EQ(receive_and_check(kTestQueue, 8, 7, 7), "");
  }
  EXPECT_EQ(live_block_count(), blocks);
  EXPECT_EQ(open_fd_count(), fds);
}

}  // namespace
}  // namespace zamto_test
