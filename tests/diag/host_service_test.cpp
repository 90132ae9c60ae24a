// The host diagnostic service itself, and the library writing through it into a capture file
// that zamto-diag decodes.
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zamto_diag_packet.h"
#include "test_env.h"
#include "tool_run.h"
#include "zamto_os_api.h"
#include "zamto_platform.h"

namespace {

// A path that cannot be opened yields an empty vector, so an empty result does not tell a missing
// capture from an empty one; exists() answers that.
std::vector<uint8_t> read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ " at the start of a decoded line, then the rest of it.
std::string after_time(const std::string &line) {
  // A 'd' in the shape stands for one decimal digit and each other character must match itself, 25
  // characters in all. On a mismatch the whole line comes back behind "no time: ", so the caller's
  // comparison fails and prints it.
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
  if (line.size() < shape.size()) return "no time: " + line;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return "no time: " + line;
  }
  return line.substr(shape.size());
}

// " 00" for each of `count` zero bytes, as the decoder dumps them.
std::string zero_bytes(int count) {
  std::string dump;
  for (int i = 0; i < count; ++i) dump += " 00";
  return dump;
}

// Wall-clock time cut to whole milliseconds, read before and after an allocation to bracket the
// packet's time stamp.
uint64_t now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Each test process configures the service through its own environment.
class DiagHostService : public ::testing::Test {
 protected:
  // Variables inherited from the shell or left by an earlier test in this process would otherwise
  // decide what the service collects.
  void SetUp() override {
    unsetenv("ZAMTO_DIAG_CODES");
    unsetenv("ZAMTO_DIAG_CAPTURE");
    unsetenv("ZAMTO_PROPERTY_RO_BUILD_TYPE");
  }
  // Has to run before the test's first diag_init or library call, because the code list and
  // capture path take effect when the service starts.
  void configure(const char *codes, const std::string &capture) {
    setenv("ZAMTO_DIAG_CODES", codes, 1);
    setenv("ZAMTO_DIAG_CAPTURE", capture.c_str(), 1);
  }
  zamto_test::TempDir dir_;
};

TEST_F(DiagHostService, WithoutConfigurationCollectsNothing) {
  // Starting without a code list succeeds; it just leaves every code disabled, so allocation is
  // refused as well.
  ASSERT_NE(diag_init(nullptr), 0);
  for (const uint16_t code : {0, 1, 0x1C8B, 0xFFFF}) EXPECT_EQ(diag_code_enabled(code), 0) << code;
  EXPECT_EQ(diag_packet_alloc(0x1C8B, 30), nullptr);
  uint8_t hdr[POS_HDR_SZ] = {};
  // 2 is the library's answer for a code that is not collected. No record follows the header here,
  // hence the null pointer with length 0.
  EXPECT_EQ(pos_log_hdr(hdr, nullptr, 0, 0x1C8B), 2);
}

TEST_F(DiagHostService, CodeListsEnableWhatTheyName) {
  struct Case {
    const char *list;
    std::vector<uint16_t> enabled, disabled;
  };
  // Ranges include both ends, so 100-200 takes 100 and 200 but not 99 or 201. Spaces around items
  // and empty items are skipped, hex digits and prefix may be in either case, and a leading zero
  // does not mean octal: "010" enables 10, not 8.
  const Case cases[] = {
      {"all", {0, 1, 0x1C8B, 0xFFFF}, {}},
      {"ALL", {0, 0xFFFF}, {}},
      {"0x1c8b", {0x1C8B}, {0x1C8A, 0x1C8C, 0}},
      {"100-200", {100, 150, 200}, {99, 201}},
      {" 7 , 0X10-0x12 ,", {7, 0x10, 0x11, 0x12}, {6, 8, 0x0F, 0x13}},
      {"010", {10}, {8}},
      {"65535", {0xFFFF}, {0xFFFE}},
      {"", {}, {0, 7, 0xFFFF}},
  };
  for (const Case &c : cases) {
    setenv("ZAMTO_DIAG_CODES", c.list, 1);
    ASSERT_NE(diag_init(nullptr), 0) << c.list;
    for (const uint16_t code : c.enabled)
      EXPECT_NE(diag_code_enabled(code), 0) << c.list << " " << code;
    for (const uint16_t code : c.disabled)
      EXPECT_EQ(diag_code_enabled(code), 0) << c.list << " " << code;
    // Stopping the service after each list lets the next diag_init start afresh with the next
    // value of the variable.
    ASSERT_NE(diag_deinit(), 0) << c.list;
  }
}

TEST_F(DiagHostService, MalformedCodeListFailsTheStart) {
  // Covers missing digits, a reversed range, values above 0xFFFF, signs, trailing characters and a
  // missing comma. One bad item spoils the list: "7,x" fails although 7 alone is valid. There is
  // no diag_deinit in the loop because no start succeeded.
  for (const char *list : {"abc", "1-", "5-3", "0x10000", "65536", "0x", "-5", "1-2-3", "7,x",
                           "0x1g", "1 2"}) {
    setenv("ZAMTO_DIAG_CODES", list, 1);
    EXPECT_EQ(diag_init(nullptr), 0) << list;
    EXPECT_EQ(diag_code_enabled(1), 0) << list;
  }
}

TEST_F(DiagHostService, UnopenableCaptureFailsTheStart) {
  // The parent folder does not exist, so the capture file cannot be created even though the code
  // list is valid.
  configure("all", dir_.file("missing-folder/capture.bin"));
  EXPECT_EQ(diag_init(nullptr), 0);
  EXPECT_EQ(diag_code_enabled(1), 0);
}

TEST_F(DiagHostService, HeaderHoldsLengthCodeAndTime) {
  const std::string capture = dir_.file("capture.bin");
  configure("all", capture);
  ASSERT_NE(diag_init(nullptr), 0);
  // The two clock readings enclose only diag_packet_alloc, so the stamp has to be taken at
  // allocation and not at commit.
  const uint64_t before = now_ms();
  auto *packet = static_cast<uint8_t *>(diag_packet_alloc(0x1C8B, 40));
  const uint64_t after = now_ms();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(diag_get_le(packet + DIAG_PACKET_LENGTH_OFFSET, 4), 40u);
  EXPECT_EQ(diag_get_le(packet + DIAG_PACKET_CODE_OFFSET, 2), 0x1C8Bu);
  const uint64_t stamp = diag_get_le(packet + DIAG_PACKET_TIME_OFFSET, DIAG_PACKET_TIME_BYTES);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Bytes 0 to 11 are the service header; the payload after it gets its own index as value, so a
  // shifted or lost byte shows up in the comparison.
  for (uint8_t i = 12; i < 40; ++i) packet[i] = i;
  // Copied before the commit, since diag_packet_commit takes the buffer over and it must not be
  // read afterwards.
  const std::vector<uint8_t> sent(packet, packet + 40);
  diag_packet_commit(packet);
  // The capture is the packet's 40 bytes and nothing else: no file header and no framing around
  // packets.
  EXPECT_EQ(read_bytes(capture), sent);
}

TEST_F(DiagHostService, RefusesPacketsItCannotHold) {
  configure("7", dir_.file("capture.bin"));
  ASSERT_NE(diag_init(nullptr), 0);
  EXPECT_EQ(diag_packet_alloc(7, 11), nullptr);  // shorter than its own header
  EXPECT_EQ(diag_packet_alloc(8, 40), nullptr);  // a code it does not collect
  // 12 bytes is the lower limit, a packet that is all header. It is committed below so that the
  // buffer goes back to the service.
  void *smallest = diag_packet_alloc(7, 12);
  EXPECT_NE(smallest, nullptr);
  diag_packet_commit(smallest);
}

TEST_F(DiagHostService, ShutDownStopsCollecting) {
  const std::string capture = dir_.file("capture.bin");
  configure("all", capture);
  ASSERT_NE(diag_init(nullptr), 0);
  // Allocated while the service is up and committed after it went down, as a thread overtaken by
  // the shutdown would do.
  void *late = diag_packet_alloc(7, 20);
  ASSERT_NE(late, nullptr);
  EXPECT_NE(diag_deinit(), 0);
  EXPECT_EQ(diag_deinit(), 0);  // already down
  EXPECT_EQ(diag_code_enabled(7), 0);
  diag_packet_commit(late);  // taken over and dropped
  EXPECT_TRUE(read_bytes(capture).empty());
}

TEST_F(DiagHostService, UserBuildWritesNothing) {
  const std::string capture = dir_.file("capture.bin");
  configure("all", capture);
  setenv("ZAMTO_PROPERTY_RO_BUILD_TYPE", "user", 1);
  // 1 is the answer in a user build, even with every code enabled. The check is on the file's
  // existence, because an empty capture left behind would already be a write.
  EXPECT_EQ(pos_log_ipc_hdr(1, 2, 3, 4, 7), 1);
  EXPECT_FALSE(exists(capture));
}

// ---- End to end: library, host service, capture file, zamto-diag ----

using DiagEndToEnd = DiagHostService;

TEST_F(DiagEndToEnd, ToolDecodesWhatTheLibrarySent) {
  const std::string capture = dir_.file("capture.bin");
  configure("0x1c8b,0x1c8c", capture);
  // The test never calls diag_init here: the library's first log call has to bring the service up
  // itself.
  ASSERT_EQ(pos_log_ipc_hdr(1, 0x55667788, 3, 0x0102030405060708ull, 0x1C8B), 0);
  uint8_t hdr[POS_HDR_SZ] = {0x01, 0x00};
  const uint8_t record[2] = {0xDE, 0xAD};
  ASSERT_EQ(pos_log_hdr(hdr, record, sizeof(record), 0x1C8C), 0);
  uint8_t data[POS_HDR_SZ] = {};
  EXPECT_EQ(pos_log(data, sizeof(data), 0x1C8D), 2);  // not collected
  ASSERT_EQ(pos_free_diag(), 0);

  const diag_test::ToolResult result = diag_test::run_zamto_diag({capture}, dir_.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = result.out_lines();
  ASSERT_EQ(lines.size(), 2u) << result.out;
  const std::string pid = std::to_string(getpid());
  // Length 67 is 12 bytes of service header, 6 of position-log header and a 49-byte record. In the
  // record the values are little-endian: first at offset 0, 25 zero bytes, second at 29
  // (0x55667788 is 1432778632), third at 33, wide at 37 and four zero bytes at the end.
  EXPECT_EQ(after_time(lines[0]),
            "code=0x1c8b length=67 pid=" + pid +
                " first=1 second=1432778632 third=3 wide=72623859790382856 record: 01 00 00 00" +
                zero_bytes(25) + " 88 77 66 55 03 00 00 00 08 07 06 05 04 03 02 01" +
                " 00 00 00 00");
  EXPECT_EQ(after_time(lines[1]), "code=0x1c8c length=20 pid=" + pid + " record: de ad");
}

// Packets from several processes and threads, appended to one capture, stay whole.
TEST_F(DiagEndToEnd, ConcurrentWritersAppendWholePackets) {
  const std::string capture = dir_.file("capture.bin");
  configure("all", capture);
  constexpr int kWriters = 4, kPackets = 200;
  // Record sizes run 0, 13, 26 up to 2587 over the 200 packets, so packets of different lengths
  // meet in the file. The result is the number of calls that did not return 0; each caller has its
  // own header and record.
  const auto send_packets = [] {
    std::vector<uint8_t> record(3000, 0x5A);
    uint8_t hdr[POS_HDR_SZ] = {};
    int failures = 0;
    for (int i = 0; i < kPackets; ++i)
      failures += pos_log_hdr(hdr, record.data(), uint32_t(i * 13 % record.size()), 7) != 0;
    return failures;
  };
  // Processes first, while this one has no other thread.
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the rest of the test, the fixture's
    // teardown or the parent's exit handlers.
    if (child == 0) _exit(send_packets() == 0 ? 0 : 1);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<int> failures(kWriters, 0);
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&failures, &send_packets, i] { failures[i] = send_packets(); });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));

  const diag_test::ToolResult result = diag_test::run_zamto_diag({capture}, dir_.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = result.out_lines();
  // 4 processes and 4 threads with 200 packets each make 1600 lines. A torn or interleaved packet
  // would break the decoding or change this count.
  EXPECT_EQ(lines.size(), size_t{2 * kWriters * kPackets});
  for (const pid_t child : children) {
    // The spaces on both sides keep pid 12 from matching pid 123. Only the children are counted by
    // pid, as the threads all share this process's own.
    const std::string mark = " pid=" + std::to_string(child) + " ";
    size_t from_child = 0;
    for (const std::string &line : lines) from_child += line.find(mark) != std::string::npos;
    EXPECT_EQ(from_child, size_t{kPackets}) << child;
  }
}

}  // namespace
