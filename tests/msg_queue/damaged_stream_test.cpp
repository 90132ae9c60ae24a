// Damaged bytes written straight into a queue's pipe: the receive refuses them, leaks nothing,
// and where the damaged record's size is known, the next receive starts on a record boundary.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "queue_test_env.h"
#include "raw_stream.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

// The error line is compared whole, and next_record_behind_it decides whether the intact record is
// written along with the damage or only after the refusal.
struct DamagedStream {
  const char *what;
  std::string bytes;
  std::string error_line;
  // True when the damaged record's rest is consumed exactly, so an intact record already
  // waiting behind it is the next one received.
  bool next_record_behind_it;
};

// read_len is how many bytes of the size word arrived, and size_word is what they amount to. The
// two bytes 28 00 give read_len 2 and 40, because 0x28 is the low byte and the rest stays zero.
std::string size_line(int read_len, uint32 size_word) {
  return "OS API: zamto_msg_receive failed to read out msg size, read_len = " +
         std::to_string(read_len) + ", msg_size = " + std::to_string(size_word) +
         ", err = 0, exit program\n";
}

TEST(MsgQueueDamagedStream, IsRefusedWithoutLeaksAndFramingRecoversWhereItCan) {
  TempDir dir;
  start_library(dir.path());
  ASSERT_EQ(zamto_msg_queue_create(kTestQueue), 0);
  // Writing to the queue's own write end skips zamto_msg_send, so the bytes reach the receiver
  // exactly as built.
  const int fd = zamto_os_data.msg_queue_wr_fd[kTestQueueIndex];
  zamto_msg_s_type *sealed = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
  // Taken from a real record, so the high-half case keeps a correct low half and is wrong in bit
  // 32 alone.
  const uint64 watermark = sealed->padding;
  zamto_msg_free(sealed, __FILE__, __LINE__);
  const std::string intact = record_bytes(8, 7);

  // The size word counts its own 4 bytes: 20 is followed by 16, 31 by 27, and 100 promises 96 more
  // of which just 50 are sent.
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
    // Both go in one write, so a refusal that consumed a byte too many or too few would spoil the
    // intact record.
    if (damaged.next_record_behind_it) stream += intact;
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

    EXPECT_EQ(zamto_msg_receive(kTestQueue), nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{damaged.error_line});
    EXPECT_EQ(live_block_count(), blocks) << "the refused block was released";

    // Sent earlier, the intact record would be swallowed as the missing rest: the record of size
    // 100 lacks 46 bytes, and the intact one has 48.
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
