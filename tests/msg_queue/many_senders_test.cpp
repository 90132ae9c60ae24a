// Many processes and threads sending to one queue at once.
#include <gtest/gtest.h>

#include "test_env.h"
#include "traffic.h"

namespace zamto_test {
namespace {

// The parameter is the payload size that all senders in one run use.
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
  // 4 processes with 4 threads of 300 sends make 4800 attempts, and each must count as either sent
  // or dropped.
  EXPECT_EQ(result.sent + result.dropped, 4u * 4u * 300u);
  EXPECT_EQ(result.received, result.sent);
  EXPECT_EQ(result.damaged, 0u);
  EXPECT_EQ(result.duplicates, 0u);
  EXPECT_EQ(result.unaccounted, 0u);
}

// Both ends of the size range run because a pipe keeps concurrent writes unmixed only up to
// PIPE_BUF bytes, 4096 on Linux.
INSTANTIATE_TEST_SUITE_P(RecordSizes, MsgQueueManySenders,
                         ::testing::Values(kMinTrafficPayload, ZAMTO_MSG_MAX_PAYLOAD_SIZE));

}  // namespace
}  // namespace zamto_test
