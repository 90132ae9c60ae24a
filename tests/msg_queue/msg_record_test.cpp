// Message records: allocation, numbering, the watermark and release.
#include <string.h>

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "queue_test_env.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

// Both conditions matter, since a slot no longer in use may still hold an old address. The result
// points into the live table, so it describes the block only until that block is freed.
const zamto_mem_entry_s_type *entry_of(const void *block) {
  for (const auto &entry : zamto_os_data.mem_table)
    if (entry.in_use && entry.addr == block) return &entry;
  return nullptr;
}

// Tests that expect an id of 0 need start_library to run first and no record to be allocated
// before their own.
class MsgQueueRecord : public ::testing::Test {
 protected:
  void SetUp() override { start_library(dir_.path()); }
  TempDir dir_;
};

TEST_F(MsgQueueRecord, HeaderIsFilledSealedAndTheRestZeroed) {
  static const char kFile[] = "caller.cpp";
  // 0 and 4056 are the ends of the accepted range, giving records of 40 and 4096 bytes.
  for (uint32 payload : {0u, 1u, 100u, 4056u}) {
    SCOPED_TRACE(payload);
    zamto_msg_s_type *msg =
        zamto_msg_alloc(ZAMTO_MODULE_IPE, ZAMTO_MODULE_IMC, MSG_TYPE_IMC_POS_RESP, payload,
                        kFile, 321);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_size, payload + 40);
    EXPECT_EQ(msg->payload_size, payload);
    EXPECT_EQ(msg->src, static_cast<uint32>(ZAMTO_MODULE_IPE));
    EXPECT_EQ(msg->dst, static_cast<uint32>(ZAMTO_MODULE_IMC));
    EXPECT_EQ(msg->msg_type, MSG_TYPE_IMC_POS_RESP);
    EXPECT_NE(msg->padding & 0xFFFFFFFFu, 0u) << "a nonzero constant in the low half";
    EXPECT_EQ(msg->padding >> 32, 0u);
    const auto *rest = reinterpret_cast<const unsigned char *>(msg) + ZAMTO_MSG_HDR_SIZE;
    // The range runs 8 bytes past the payload, so there is something to check even when the
    // payload is 0.
    EXPECT_EQ(std::vector<unsigned char>(rest, rest + payload + 8),
              std::vector<unsigned char>(payload + 8, 0));
    // Tracked under the caller's place, so a leak report names the caller.
    const zamto_mem_entry_s_type *entry = entry_of(msg);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->file, kFile);
    EXPECT_EQ(entry->line, 321u);
    EXPECT_EQ(entry->size, payload + 40);
    zamto_msg_free(msg, __FILE__, __LINE__);
    // Only the address is compared here; the freed record is not read.
    EXPECT_EQ(entry_of(msg), nullptr);
  }
}

TEST_F(MsgQueueRecord, EveryRecordCarriesTheSameWatermark) {
  zamto_msg_s_type *first = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
  // Module, type and payload size all differ from the first record, so an equal watermark cannot
  // depend on any of them.
  zamto_msg_s_type *second = zamto_msg_alloc(4, 8, 200, 4000, __FILE__, __LINE__);
  EXPECT_EQ(first->padding, second->padding);
  zamto_msg_free(first, __FILE__, __LINE__);
  zamto_msg_free(second, __FILE__, __LINE__);
}

TEST_F(MsgQueueRecord, TooLargeIsNullSilentlyAndUsesNoId) {
  // Level 4 is where allocation writes its debug line, so an empty log shows that the refusal
  // itself is silent.
  zamto_conf.DEBUG_LEVEL = 4;
  const size_t blocks = live_block_count();
  LogCapture log;
  // The last two would pass a check made on the 32-bit total: 0xFFFFFFD8 + 40 wraps to 0 and
  // 0xFFFFFFFF + 40 wraps to 39. The limit therefore has to be applied to the payload before
  // adding.
  for (uint32 payload : {4057u, 0xFFFFFFD8u, 0xFFFFFFFFu})
    EXPECT_EQ(zamto_msg_alloc(1, 2, 3, payload, __FILE__, __LINE__), nullptr) << payload;
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(live_block_count(), blocks);

  zamto_msg_s_type *msg = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
  // Still 0 after three refusals, so none of them drew a number.
  EXPECT_EQ(msg->msg_id, 0u);
  zamto_msg_free(msg, __FILE__, __LINE__);
}

TEST_F(MsgQueueRecord, IdsCountFromZeroWhateverTheQueueOrType) {
  std::vector<zamto_msg_s_type *> msgs = {
      zamto_msg_alloc(1, 2, MSG_TYPE_IPE_RUN_PF, 8, __FILE__, __LINE__),
      zamto_msg_alloc(4, 8, MSG_TYPE_SDP_PEDO_REQ, 0, __FILE__, __LINE__),
      zamto_msg_alloc(16, 32, 9999, 4056, __FILE__, __LINE__)};
  for (uint32 i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i]->msg_id, i);
    zamto_msg_free(msgs[i], __FILE__, __LINE__);
  }
}

TEST_F(MsgQueueRecord, ThreadsDrawDistinctIds) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
  // is needed, and the joins make the results visible to the main thread.
  std::vector<std::vector<uint32>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) {
        zamto_msg_s_type *msg = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
        ids[t].push_back(msg->msg_id);
        zamto_msg_free(msg, __FILE__, __LINE__);
      }
    });
  for (auto &thread : threads) thread.join();
  std::set<uint32> all;
  for (const auto &some : ids) all.insert(some.begin(), some.end());
  // 8 threads with 500 records each give 4000 ids. 4000 distinct values with a largest of 3999 can
  // only be 0 to 3999, so this rules out gaps as well as duplicates.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.rbegin(), static_cast<uint32>(kThreads * kEach - 1));
}

TEST_F(MsgQueueRecord, AllocAndFreeWriteTheirDebugLines) {
  zamto_conf.DEBUG_LEVEL = 4;
  LogCapture log;
  zamto_msg_s_type *msg =
      zamto_msg_alloc(ZAMTO_MODULE_IMC, ZAMTO_MODULE_IPE, 9999, 16, "mod.cpp", 77);
  // The address is turned into text while the record is still allocated, because both expected
  // lines need it and the pointer should not be used after the free.
  char ptr[32];
  snprintf(ptr, sizeof(ptr), "%p", static_cast<void *>(msg));
  zamto_msg_free(msg, "other.cpp", 88);
  EXPECT_EQ(log.count(ANDROID_LOG_DEBUG,
                      std::string("OS API: zamto_msg_alloc, file mod.cpp, line 77: msg ptr = ") +
                          ptr + ", msg id = 0, msg type UNKNOWN, src = 1, dst = 2\n"),
            1u);
  EXPECT_EQ(log.count(ANDROID_LOG_DEBUG,
                      std::string("OS API: zamto_msg_free, other.cpp, line number = 88, "
                                  "msg_ptr = ") +
                          ptr + ", msg id = 0, msg_type = UNKNOWN, src = 1, dst = 2\n"),
            1u);
}

TEST_F(MsgQueueRecord, FreeOfNullIsSilentAndZero) {
  zamto_conf.DEBUG_LEVEL = 4;
  LogCapture log;
  // The log is captured at level 4, so even a debug line for the null pointer would fail the test.
  EXPECT_EQ(zamto_msg_free(nullptr, __FILE__, __LINE__), 0);
  EXPECT_TRUE(log.texts().empty());
}

}  // namespace
}  // namespace zamto_test
