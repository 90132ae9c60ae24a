// zamto-diag on captures written by hand: whole packets, and every way a capture can break.
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zamto_diag_packet.h"
#include "test_env.h"
#include "tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packet as the host service and the library lay it out: service header, position-log
// header, record. `length` overrides the header's length field.
Bytes packet(uint16_t code, uint64_t time_ms, uint32_t pid, const Bytes &record,
             uint16_t caller_value = 0, uint32_t length = 0) {
  // 12 bytes of service header plus 6 of position-log header, a 2-byte caller value and a 4-byte
  // pid, make 18.
  constexpr size_t kHeaders = DIAG_PACKET_HEADER_SIZE + 6;
  // Sized once and the record copied in: g++ 12 takes an insert at the end for an overflow.
  Bytes out(kHeaders + record.size());
  const uint32_t real_length = uint32_t(out.size());
  // 0 means "use the real length", so a packet whose length field is zero cannot be made here; the
  // "zero length" case uses plain zero bytes instead.
  diag_put_le(&out[DIAG_PACKET_LENGTH_OFFSET], length ? length : real_length, 4);
  diag_put_le(&out[DIAG_PACKET_CODE_OFFSET], code, 2);
  diag_put_le(&out[DIAG_PACKET_TIME_OFFSET], time_ms, DIAG_PACKET_TIME_BYTES);
  diag_put_le(&out[DIAG_PACKET_HEADER_SIZE], caller_value, 2);
  diag_put_le(&out[DIAG_PACKET_HEADER_SIZE + DIAG_POS_HEADER_PID_OFFSET], pid, 4);
  std::copy(record.begin(), record.end(), out.begin() + kHeaders);
  return out;
}

// Everything outside the four values stays zero, which is what the tool demands before it prints
// them by name.
Bytes ipc_record(uint32_t first, uint32_t second, uint32_t third, uint64_t wide) {
  Bytes record(DIAG_IPC_RECORD_SIZE, 0);
  diag_put_le(&record[DIAG_IPC_FIRST_OFFSET], first, 4);
  diag_put_le(&record[DIAG_IPC_SECOND_OFFSET], second, 4);
  diag_put_le(&record[DIAG_IPC_THIRD_OFFSET], third, 4);
  diag_put_le(&record[DIAG_IPC_WIDE_OFFSET], wide, 8);
  return record;
}

// The left operand is taken by value, so joining packets into a capture leaves the named ones,
// such as `good`, unchanged for reuse.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DiagTool : public ::testing::Test {
 protected:
  // Goes through a real file, since the tool takes a path. The string is built from iterators, so
  // zero bytes in the capture do not end it early.
  diag_test::ToolResult decode(const Bytes &capture) {
    const std::string path =
        dir_.write("capture.bin", std::string(capture.begin(), capture.end()));
    return diag_test::run_zamto_diag({path}, dir_.path());
  }
  zamto_test::TempDir dir_;
};

constexpr uint64_t kTime = 1766429419123ull;  // 2025-12-22T18:50:19.123Z
// The limit applies to the whole packet with its 18 header bytes, not to the record alone.
constexpr size_t kLongestShown = 1u << 20;      // as zamto-diag --help says

TEST_F(DiagTool, PrintsOneLinePerPacket) {
  // The lengths are 18 + 49 = 67, 18 + 0 = 18 and 18 + 3 = 21. The wide value 0x100000000 does not
  // fit in 32 bits, so a truncated read would print 0. The caller value 0xBEEF of the last packet
  // does not appear in its line.
  const diag_test::ToolResult result =
      decode(packet(0x1C8B, kTime, 4242, ipc_record(1, 2, 3, 0x100000000ull)) +
             packet(0x0007, kTime + 1, 17, {}) +
             packet(0xABCD, kTime + 2, 99, {0x00, 0xff, 0x10}, 0xBEEF));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = result.out_lines();
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[0],
            "2025-12-22T18:50:19.123Z code=0x1c8b length=67 pid=4242 first=1 second=2 third=3 "
            "wide=4294967296 record: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00 01 00 00 00 00 00 00 "
            "00");
  EXPECT_EQ(lines[1], "2025-12-22T18:50:19.124Z code=0x0007 length=18 pid=17 record:");
  EXPECT_EQ(lines[2], "2025-12-22T18:50:19.125Z code=0xabcd length=21 pid=99 record: 00 ff 10");
}

// 67 bytes alone do not make an IPC-header record: every field it keeps at zero must be zero.
TEST_F(DiagTool, NamesIpcValuesOnlyWhenTheZeroFieldsAreZero) {
  struct Case {
    const char *what;
    Bytes capture;
    bool named;
  };
  // Each copy gets a single nonzero byte where the record must be zero. Offsets 4 and 28 are the
  // first and last bytes of the gap between the first and second values, and 48 is the last byte
  // of the record.
  Bytes one_byte_field = ipc_record(1, 2, 3, 4), wide_field = ipc_record(1, 2, 3, 4),
        last_field = ipc_record(1, 2, 3, 4);
  one_byte_field[4] = 1;
  wide_field[28] = 1;
  last_field[48] = 1;
  // A nonzero caller value also stops the naming, although the record itself is well formed. The
  // 48-byte record is all zero but one byte short of 49.
  const Case cases[] = {
      {"ipc", packet(1, kTime, 1, ipc_record(1, 2, 3, 4)), true},
      {"caller value", packet(1, kTime, 1, ipc_record(1, 2, 3, 4), 1), false},
      {"one-byte field", packet(1, kTime, 1, one_byte_field), false},
      {"24-byte field", packet(1, kTime, 1, wide_field), false},
      {"last field", packet(1, kTime, 1, last_field), false},
      {"48-byte record", packet(1, kTime, 1, Bytes(48, 0)), false},
  };
  for (const Case &c : cases) {
    const diag_test::ToolResult result = decode(c.capture);
    EXPECT_EQ(result.exit_status, 0) << c.what;
    EXPECT_EQ(result.out.find(" first=") != std::string::npos, c.named) << c.what << result.out;
  }
}

TEST_F(DiagTool, BrokenCapturesReportWhereTheyBreak) {
  // Its length is also the offset the reports give whenever one good packet precedes the break.
  const Bytes good = packet(7, kTime, 1, {1, 2, 3});  // 21 bytes
  struct Case {
    const char *what;
    Bytes capture;
    size_t whole_packets;
    std::string report;
  };
  // Where a good packet follows the broken one, it must stay unprinted: the tool does not search
  // for the next packet after a break. Length 17 is one below the 18 header bytes. The huge length
  // is compared with the 19 bytes that are there, 18 + 1. A record of 1048576 - 17 bytes gives a
  // packet of 1048577, one over the limit.
  const Case cases[] = {
      {"empty", {}, 0, "broken at offset 0: empty capture, no packet"},
      {"cut header", good + Bytes(5, 0), 1,
       "broken at offset 21: packet header cut after 5 of 12 bytes"},
      {"cut packet", good + Bytes(good.begin(), good.end() - 1), 1,
       "broken at offset 21: packet of 21 bytes cut after 20"},
      {"length below the headers", good + packet(7, kTime, 1, {}, 0, 17) + good, 1,
       "broken at offset 21: packet length 17 is shorter than its 18 header bytes"},
      {"zero length", Bytes(40, 0), 0,
       "broken at offset 0: packet length 0 is shorter than its 18 header bytes"},
      {"huge length", packet(7, kTime, 1, {9}, 0, 0xFFFFFFFF), 0,
       "broken at offset 0: packet of 4294967295 bytes cut after 19"},
      {"longer than shown", good + packet(7, kTime, 1, Bytes(kLongestShown - 17, 0)) + good, 1,
       "broken at offset 21: packet of 1048577 bytes is longer than the 1048576 that zamto-diag "
       "shows"},
  };
  for (const Case &c : cases) {
    const diag_test::ToolResult result = decode(c.capture);
    // A break makes the exit status 1, yet the packets before it are still printed, one line each.
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.out_lines().size(), c.whole_packets) << c.what;
    EXPECT_NE(result.err.find(c.report), std::string::npos) << c.what << ": " << result.err;
  }
}

TEST_F(DiagTool, TheLongestPacketShownIsShown) {
  // 1048576 - 18 record bytes plus 18 header bytes is exactly the limit. Together with the "longer
  // than shown" case, one byte more, this pins the boundary from both sides.
  const diag_test::ToolResult result = decode(packet(7, kTime, 1, Bytes(kLongestShown - 18, 0)));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  ASSERT_EQ(result.out_lines().size(), 1u);
  EXPECT_NE(result.out.find(" length=1048576 "), std::string::npos);
}

// A capture read from a pipe is decoded as it comes: a packet is printed while the writer
// still holds the pipe open.
TEST_F(DiagTool, DecodesAPipeAsItComes) {
  const std::string fifo = dir_.file("capture.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading too, so that neither side waits for the other to open it; the tool
  // still sees the end once this is closed.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Empties the stdio buffers before the fork, so the child does not start with a copy of pending
  // test output.
  fflush(nullptr);
  const pid_t tool = fork();
  if (tool == 0) {
    // Standard output becomes the pipe the test reads. The FIFO descriptor is closed by O_CLOEXEC
    // at the exec; if the tool inherited it, it would hold a writing end itself and never see the
    // end of its input.
    dup2(out[1], 1);
    close(out[0]);
    const char *argv[] = {ZAMTO_DIAG_TOOL, fifo.c_str(), nullptr};
    execv(ZAMTO_DIAG_TOOL, const_cast<char **>(argv));  // through the emulator in a cross build
    _exit(127);
  }
  // The parent's copy of the writing end has to go, or the last read loop would not see the end
  // after the tool exits.
  close(out[1]);
  const Bytes first = packet(7, kTime, 1, {1, 2, 3});
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));

  std::string shown;
  struct pollfd ready = {out[0], POLLIN, 0};
  // Stops at the first complete line, on an error, or after 30 seconds without output. The FIFO is
  // still open for writing all this time, so a tool that waited for the end of input would time
  // out here.
  while (shown.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
    char text[256];
    const ssize_t got = read(out[0], text, sizeof(text));
    if (got <= 0) break;
    shown.append(text, static_cast<size_t>(got));
  }
  EXPECT_EQ(shown, "2025-12-22T18:50:19.123Z code=0x0007 length=21 pid=1 record: 01 02 03\n");

  const Bytes second = packet(8, kTime, 2, {});
  ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  // This was the last writing end, so the tool now reaches the end of input. It already has the
  // FIFO open, having printed the first packet, so the bytes still queued are not lost. The loop
  // below then reads until the tool closes its output by exiting.
  close(writer);
  char text[256];
  ssize_t got;
  while ((got = read(out[0], text, sizeof(text))) > 0) shown.append(text, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(shown.find("code=0x0008 length=18 pid=2 record:\n"), std::string::npos) << shown;
}

// A device other than a terminal is refused before anything is read: /dev/zero has no end.
TEST_F(DiagTool, DevicesAreRefused) {
  // /dev/null would end at once, but it is refused the same way: the kind of file decides, not its
  // content.
  for (const char *device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    const diag_test::ToolResult result = diag_test::run_zamto_diag({device}, dir_.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string("zamto-diag: ") + device + ": not a regular file, pipe or terminal\n");
  }
}

TEST_F(DiagTool, GarbageIsReportedNotFollowed) {
  Bytes garbage(64 * 1024);
  // A linear congruential generator with a fixed seed gives the same 64 KiB in each run, so a
  // failure can be repeated. The uint32_t arithmetic wraps by definition, and bits 16 to 23 are
  // taken because the low bits of such a generator have short periods.
  uint32_t state = 12345;
  for (uint8_t &byte : garbage) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 16);
  }
  const diag_test::ToolResult result = decode(garbage);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("broken at offset "), std::string::npos) << result.err;
}

TEST_F(DiagTool, MissingFileAndBadUsage) {
  // A capture that cannot be read gives status 1, whether it is missing or a folder. Status 2 is
  // kept for a wrong number of arguments, none or two.
  const diag_test::ToolResult missing =
      diag_test::run_zamto_diag({dir_.file("no-such-capture")}, dir_.path());
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
  const diag_test::ToolResult folder = diag_test::run_zamto_diag({dir_.path()}, dir_.path());
  EXPECT_EQ(folder.exit_status, 1) << folder.err;
  EXPECT_EQ(diag_test::run_zamto_diag({}, dir_.path()).exit_status, 2);
  EXPECT_EQ(diag_test::run_zamto_diag({"a", "b"}, dir_.path()).exit_status, 2);
}

}  // namespace
