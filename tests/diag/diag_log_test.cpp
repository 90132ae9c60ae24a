// Diagnostic log packets, observed through the stand-in diagnostic service: the start-up
// decision, the order of the checks, the packet bytes, status and shut-down.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diag_service_standin.h"
#include "zamto_os_api.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kBuildTypeVariable[] = "ZAMTO_PROPERTY_RO_BUILD_TYPE";

// Lowest byte first, whatever the host's byte order: 0x11223344 gives 44 33 22 11.
Bytes le32(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Parentheses matter here: they give 12 copies of the fill, where braces would give a two-byte
// vector. Comparing against it shows that the library leaves the service's part of the packet
// untouched.
const Bytes kServiceHeader(12, diag_standin::kServiceHeaderFill);
// Taken once when the process starts, so it would be stale in a forked child.
const Bytes kOwnPid = le32(static_cast<uint32_t>(getpid()));

// Every test starts as an unset build type, which counts as "userdebug".
class DiagTest : public ::testing::Test {
 protected:
  // Clears whatever the launching environment set; a test that wants another build type sets it
  // afterwards, in its own body.
  void SetUp() override { unsetenv(kBuildTypeVariable); }
};

// Tries each of the three senders with `code`; returns their statuses.
std::vector<int32_t> send_with_each(uint32_t code) {
  // Both buffers are writable because pos_log and pos_log_hdr stamp the pid into the caller's
  // memory. Eight bytes also pass pos_log's size check.
  uint8_t data[8] = {};
  uint8_t hdr[POS_HDR_SZ] = {};
  const uint8_t record[2] = {1, 2};
  // A braced list is evaluated left to right, so the service sees the three sends in this fixed
  // order.
  return {pos_log(data, sizeof(data), code), pos_log_hdr(hdr, record, sizeof(record), code),
          pos_log_ipc_hdr(1, 2, 3, 4, code)};
}

// Modules read the exported table and print the text of the status a call returned, so each text
// is part of the interface, as its record layout is: written out once here, where a change of
// wording shows in review.
TEST(DiagStatusTable, EveryCodeHasItsText) {
  const char *const expected[] = {
      "POSLOG ERR: log packet logged successfully",
      "POSLOG ERR: diag interface failed to initialize",
      "POSLOG ERR: log code is not enabled",
      "POSLOG ERR: memory allocation for log packet failed",
      "POSLOG ERR: log data size must be > POS_HDR_SZ",
      "POSLOG ERR: diag interface already initialized",
      "POSLOG ERR: diag interface failed to de-initialize",
      "POSLOG ERR: undefined err message",
  };
  // Guards the loop below: with unequal lengths it would read past one table or leave entries
  // unchecked.
  static_assert(std::size(expected) == std::size(POSLOG_STATUS), "one text per status");
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_STREQ(POSLOG_STATUS[i], expected[i]) << i;
}

// ---- The start-up decision ----

using DiagStart = DiagTest;

// A refused start shows as 1 from the init call and the senders, but as 2 from pos_log_status, and
// shut-down still reports 0.
TEST_F(DiagStart, UserBuildNeverCallsTheService) {
  setenv(kBuildTypeVariable, "user", 1);
  EXPECT_EQ(pos_init_diag(), 1);
  EXPECT_EQ(send_with_each(0x1C8B), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(pos_log_status(0x1C8B), 2);
  EXPECT_EQ(pos_free_diag(), 0);
  EXPECT_EQ(diag_standin::init_calls(), 0);
  EXPECT_TRUE(diag_standin::enabled_queries().empty());
  EXPECT_TRUE(diag_standin::allocations().empty());
  EXPECT_EQ(diag_standin::deinit_calls(), 0);
}

TEST_F(DiagStart, UnsetBuildTypeStartsTheServiceOnce) {
  EXPECT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(send_with_each(0x1C8B), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(diag_standin::init_calls(), 1);
  // The service's start takes an argument, and the library must pass null for it.
  EXPECT_TRUE(diag_standin::init_saw_only_null());
}

// A send made before pos_init_diag performs the start itself; the later explicit call only reports
// the stored result.
TEST_F(DiagStart, FirstSendDecidesTheState) {
  EXPECT_EQ(pos_log_ipc_hdr(1, 2, 3, 4, 7), 0);
  EXPECT_EQ(diag_standin::init_calls(), 1);
  EXPECT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(diag_standin::init_calls(), 1);
}

TEST_F(DiagStart, FailedStartIsNeverRetried) {
  // The service reports failure as 0 and success as 1, the reverse of the library's statuses.
  diag_standin::set_init_result(0);
  EXPECT_EQ(pos_init_diag(), 1);
  diag_standin::set_init_result(1);
  EXPECT_EQ(pos_init_diag(), 1);
  EXPECT_EQ(send_with_each(7), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(diag_standin::init_calls(), 1);
  // The start-up state is checked before the code, so the service is not asked about it.
  EXPECT_TRUE(diag_standin::enabled_queries().empty());
}

// Only exactly "user" is a production build.
class DiagStartBuildType : public DiagTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(DiagStartBuildType, StartsTheService) {
  setenv(kBuildTypeVariable, GetParam(), 1);
  EXPECT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(diag_standin::init_calls(), 1);
}

// Near misses in case and length: a comparison that ignored case or matched only a prefix would
// wrongly refuse "User" or "users".
INSTANTIATE_TEST_SUITE_P(NotProduction, DiagStartBuildType,
                         ::testing::Values("userdebug", "eng", "User", "users", "use", ""));

// Threads released together into their first call: one start, one answer for all.
std::vector<int32_t> first_calls_together(int threads) {
  // Holds every thread until all have arrived, so their first library calls overlap as closely as
  // possible.
  pthread_barrier_t barrier;
  pthread_barrier_init(&barrier, nullptr, static_cast<unsigned>(threads));
  // -1 is not a status used here, so a slot left unwritten fails the comparison.
  std::vector<int32_t> results(static_cast<size_t>(threads), -1);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&barrier, &results, i] {
      pthread_barrier_wait(&barrier);
      uint8_t data[POS_HDR_SZ] = {};
      // Mixes the three entry points that can trigger the start, since all of them must share one
      // decision. Each thread writes only its own slot, and the slots are read after the joins, so
      // no lock is needed.
      switch (i % 3) {
        case 0: results[i] = pos_init_diag(); break;
        case 1: results[i] = pos_log(data, sizeof(data), 7); break;
        default: results[i] = pos_log_ipc_hdr(1, 2, 3, 4, 7); break;
      }
    });
  for (auto &thread : pool) thread.join();
  pthread_barrier_destroy(&barrier);
  return results;
}

TEST_F(DiagStart, ThreadsStartingTogetherStartTheServiceOnce) {
  // Stretches the start so the other threads arrive while it is still running and must wait for
  // its result.
  diag_standin::slow_down_init(true);
  constexpr int kThreads = 24;
  EXPECT_EQ(first_calls_together(kThreads), std::vector<int32_t>(kThreads, 0));
  EXPECT_EQ(diag_standin::init_calls(), 1);
  // Only the threads with i % 3 of 1 or 2 send: 16 packets from 24 threads.
  EXPECT_EQ(diag_standin::committed().size(), size_t{2 * kThreads / 3});
}

TEST_F(DiagStart, ThreadsStartingTogetherAllSeeAFailedStart) {
  diag_standin::slow_down_init(true);
  diag_standin::set_init_result(0);
  constexpr int kThreads = 24;
  EXPECT_EQ(first_calls_together(kThreads), std::vector<int32_t>(kThreads, 1));
  EXPECT_EQ(diag_standin::init_calls(), 1);
  // Threads that waited on the failed start must give up before asking for a packet.
  EXPECT_TRUE(diag_standin::allocations().empty());
}

// ---- Sending ----

using DiagSend = DiagTest;

TEST_F(DiagSend, CodeIsCheckedBeforeSize) {
  diag_standin::set_enabled_codes({});
  // Three bytes alone would give status 4; getting 2 proves that the code is checked first.
  uint8_t data[3] = {};
  EXPECT_EQ(pos_log(data, sizeof(data), 7), 2);
  EXPECT_TRUE(diag_standin::allocations().empty());
}

TEST_F(DiagSend, DisabledCodeLeavesNoPacket) {
  diag_standin::set_enabled_codes({8});
  EXPECT_EQ(send_with_each(7), (std::vector<int32_t>{2, 2, 2}));
  EXPECT_TRUE(diag_standin::allocations().empty());
  EXPECT_EQ(send_with_each(8), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(DiagSend, PosLogSizes) {
  struct Case {
    uint32_t size;
    int32_t status;
    size_t packet_length;  // 0: nothing allocated
  };
  // The length is the 12-byte service header plus the caller's size, so 6 gives 18. Six bytes, the
  // position header alone, is the smallest size accepted.
  const Case cases[] = {{0, 4, 0}, {5, 4, 0}, {6, 0, 18}, {7, 0, 19}, {100, 0, 112}};
  uint8_t data[100] = {};
  for (const Case &c : cases) {
    const size_t before = diag_standin::allocations().size();
    EXPECT_EQ(pos_log(data, c.size, 7), c.status) << c.size;
    const auto allocations = diag_standin::allocations();
    if (c.packet_length == 0) {
      EXPECT_EQ(allocations.size(), before) << c.size;
    } else {
      ASSERT_EQ(allocations.size(), before + 1) << c.size;
      EXPECT_EQ(allocations.back().length, c.packet_length) << c.size;
      EXPECT_EQ(diag_standin::committed().back().size(), c.packet_length) << c.size;
    }
  }
}

TEST_F(DiagSend, PosLogStampsThePidAndCopiesTheCallersBytes) {
  // Bytes 0 and 1 are kept, 2 to 5 are overwritten with the pid, and the payload starts at 6. The
  // 0xFF filler makes a missed stamp visible.
  uint8_t data[9] = {0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30};
  ASSERT_EQ(pos_log(data, sizeof(data), 0x1C8B), 0);
  const Bytes expected_data = concat({{0xEF, 0xBE}, kOwnPid, {0x10, 0x20, 0x30}});
  EXPECT_EQ(Bytes(data, data + sizeof(data)), expected_data);  // the caller's copy too
  ASSERT_EQ(diag_standin::committed().size(), 1u);
  EXPECT_EQ(diag_standin::committed()[0], concat({kServiceHeader, expected_data}));
  EXPECT_EQ(diag_standin::allocations()[0].code, 0x1C8B);
}

// The pid goes into the caller's header as well as the packet, while the record is const and is
// copied behind the header unchanged.
TEST_F(DiagSend, PosLogHdrSendsHeaderThenRecord) {
  uint8_t hdr[POS_HDR_SZ] = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t record[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(pos_log_hdr(hdr, record, sizeof(record), 9), 0);
  const Bytes expected_hdr = concat({{0x34, 0x12}, kOwnPid});
  EXPECT_EQ(Bytes(hdr, hdr + POS_HDR_SZ), expected_hdr);
  ASSERT_EQ(diag_standin::committed().size(), 1u);
  EXPECT_EQ(diag_standin::committed()[0],
            concat({kServiceHeader, expected_hdr, {0xAA, 0xBB, 0xCC}}));
}

TEST_F(DiagSend, PosLogHdrWithNoRecordSendsTheHeadersOnly) {
  uint8_t hdr[POS_HDR_SZ] = {};
  // A null record is accepted with size 0; the packet is then 12 + 6 = 18 bytes.
  ASSERT_EQ(pos_log_hdr(hdr, nullptr, 0, 9), 0);
  ASSERT_EQ(diag_standin::committed().size(), 1u);
  EXPECT_EQ(diag_standin::committed()[0], concat({kServiceHeader, {0, 0}, kOwnPid}));
}

TEST_F(DiagSend, IpcHeaderPacketBytes) {
  // Every argument byte differs from its neighbours, so a swapped field or wrong byte order shows.
  // The second value starts at offset 47, so the fields are packed without alignment padding.
  ASSERT_EQ(pos_log_ipc_hdr(0x11223344, 0x55667788, 0x99AABBCC, 0x0102030405060708ull, 0x1C8B), 0);
  const Bytes expected = concat({kServiceHeader, {0, 0}, kOwnPid,      // 0..17
                                 le32(0x11223344), Bytes(25, 0),       // 18..46
                                 le32(0x55667788), le32(0x99AABBCC),   // 47..54
                                 {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // 55..62
                                 Bytes(4, 0)});                        // 63..66
  // Checks the hand-written layout itself: 12 + 6 + 4 + 25 + 4 + 4 + 8 + 4 = 67.
  ASSERT_EQ(expected.size(), 67u);
  ASSERT_EQ(diag_standin::allocations().size(), 1u);
  EXPECT_EQ(diag_standin::allocations()[0].length, 67u);
  ASSERT_EQ(diag_standin::committed().size(), 1u);
  EXPECT_EQ(diag_standin::committed()[0], expected);
}

TEST_F(DiagSend, CodesUseTheirLow16BitsOnly) {
  diag_standin::set_enabled_codes({0x1234});
  EXPECT_EQ(send_with_each(0xABCD1234u), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(pos_log_status(0xFFFF1234u), 0);
  // Cut to 16 bits this is 0x1235, which is not enabled, so the dropped high bits do not affect
  // the answer.
  EXPECT_EQ(pos_log_status(0x00011235u), 2);
  // One query per call: three from the senders, then two from pos_log_status.
  EXPECT_EQ(diag_standin::enabled_queries(),
            (std::vector<uint16_t>{0x1234, 0x1234, 0x1234, 0x1234, 0x1235}));
  for (const auto &allocation : diag_standin::allocations()) EXPECT_EQ(allocation.code, 0x1234);
}

TEST_F(DiagSend, RefusedAllocationLeavesNoPacket) {
  diag_standin::refuse_allocations(true);
  EXPECT_EQ(send_with_each(7), (std::vector<int32_t>{3, 3, 3}));
  EXPECT_EQ(diag_standin::allocations().size(), 3u);
  EXPECT_TRUE(diag_standin::committed().empty());
}

// Sizes whose packet length would pass 32 bits are refused without asking the service; the
// largest that fit are asked for as they are (and the stand-in refuses them).
TEST_F(DiagSend, SizesPastA32BitPacketLengthAreRefused) {
  struct Case {
    bool with_header;
    uint32_t size;
    bool service_asked;
  };
  // pos_log adds 12 bytes: UINT32_MAX - 12 lands exactly on UINT32_MAX, while UINT32_MAX - 11
  // would wrap to 0. pos_log_hdr adds 18, which moves its limit to UINT32_MAX - 18.
  const Case cases[] = {{false, UINT32_MAX - 11, false}, {false, UINT32_MAX, false},
                        {false, UINT32_MAX - 12, true},  {true, UINT32_MAX - 17, false},
                        {true, UINT32_MAX, false},       {true, UINT32_MAX - 18, true}};
  // Far smaller than the sizes claimed for it, which works only because every case is refused
  // before any payload is copied.
  uint8_t buffer[POS_HDR_SZ] = {};
  for (const Case &c : cases) {
    const size_t before = diag_standin::allocations().size();
    const int32_t status = c.with_header ? pos_log_hdr(buffer, buffer, c.size, 7)
                                         : pos_log(buffer, c.size, 7);
    EXPECT_EQ(status, 3) << c.with_header << " " << c.size;
    const auto allocations = diag_standin::allocations();
    ASSERT_EQ(allocations.size(), before + (c.service_asked ? 1 : 0)) << c.size;
    if (c.service_asked) {
      EXPECT_EQ(allocations.back().length, UINT32_MAX);
    }
  }
  EXPECT_TRUE(diag_standin::committed().empty());
}

// ---- Status and shut-down ----

using DiagStatus = DiagTest;

// Unlike the senders, a status query does not trigger the start.
TEST_F(DiagStatus, BeforeAnyStartIsNotEnabled) {
  EXPECT_EQ(pos_log_status(7), 2);
  EXPECT_EQ(diag_standin::init_calls(), 0);
  EXPECT_TRUE(diag_standin::enabled_queries().empty());
}

TEST_F(DiagStatus, AfterStartFollowsTheService) {
  diag_standin::set_enabled_codes({7});
  ASSERT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(pos_log_status(7), 0);
  EXPECT_EQ(pos_log_status(8), 2);
}

TEST_F(DiagStatus, AfterFailedStartIsNotEnabled) {
  diag_standin::set_init_result(0);
  ASSERT_EQ(pos_init_diag(), 1);
  // Asking for status hides the failed start: it gives 2, where a send would give 1.
  EXPECT_EQ(pos_log_status(7), 2);
  EXPECT_TRUE(diag_standin::enabled_queries().empty());
}

using DiagFree = DiagTest;

TEST_F(DiagFree, NeverStartedReturns0WithoutShuttingDown) {
  EXPECT_EQ(pos_free_diag(), 0);
  EXPECT_EQ(diag_standin::deinit_calls(), 0);
  EXPECT_EQ(diag_standin::init_calls(), 0);
}

// Shut-down follows the result of the start, not the mere attempt: a service that failed to start
// is not stopped.
TEST_F(DiagFree, FailedStartReturns0WithoutShuttingDown) {
  diag_standin::set_init_result(0);
  ASSERT_EQ(pos_init_diag(), 1);
  EXPECT_EQ(pos_free_diag(), 0);
  EXPECT_EQ(diag_standin::deinit_calls(), 0);
}

TEST_F(DiagFree, StartedShutsTheServiceDown) {
  ASSERT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(pos_free_diag(), 0);
  EXPECT_EQ(diag_standin::deinit_calls(), 1);
}

TEST_F(DiagFree, FailedShutDownReturns6) {
  // As with the start, 0 is the service's failure answer; the library turns it into status 6.
  diag_standin::set_deinit_result(0);
  ASSERT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(pos_free_diag(), 6);
}

// Shut-down does not reset the start-up decision: a later init reports 0 without a second start,
// and sends still reach the service.
TEST_F(DiagFree, StateStaysReadyAfterShutDown) {
  ASSERT_EQ(pos_init_diag(), 0);
  ASSERT_EQ(pos_free_diag(), 0);
  EXPECT_EQ(pos_init_diag(), 0);
  EXPECT_EQ(pos_log_ipc_hdr(1, 2, 3, 4, 7), 0);
  EXPECT_EQ(diag_standin::committed().size(), 1u);
  EXPECT_EQ(diag_standin::init_calls(), 1);
}

}  // namespace
