// traffic.h - records that name their origin, and many senders against one receiver. Shared by
// the queue tests and the queue benchmarks; uses no test framework.
#ifndef ZAMTO_TEST_TRAFFIC_H
#define ZAMTO_TEST_TRAFFIC_H

#include <string>

#include "zamto_os_api.h"

namespace zamto_test {

constexpr uint32 kTestQueue = ZAMTO_MODULE_IWSS;  // index 5
constexpr int kTestQueueIndex = 5;
constexpr uint32 kTestSrc = ZAMTO_MODULE_IMC;
constexpr int32 kTestType = MSG_TYPE_IWMM_IWSS_REQ_START;
// The smallest record that carries an origin and a sequence number.
constexpr uint32 kMinTrafficPayload = 8;

// A record to kTestQueue whose sender area holds origin, seq and then a pattern of both.
zamto_msg_s_type *make_record(uint32 payload_size, uint32 origin, uint32 seq);
// Empty when msg is intact and carries a payload of payload_size bytes, else the first fault.
std::string check_record(const zamto_msg_s_type *msg, uint32 payload_size, uint32 origin,
                         uint32 seq);
// Receives one record from queue_id, checks it as check_record does and frees it.
std::string receive_and_check(uint32 queue_id, uint32 payload_size, uint32 origin, uint32 seq);
// Reads origin and seq back; false when the record is not intact.
bool decode_record(const zamto_msg_s_type *msg, uint32 *origin, uint32 *seq);

struct ManySendersPlan {
  std::string dir;          // the pipes' folder, as for start_library
  int processes = 4;
  int threads = 4;          // per process
  uint32 per_thread = 1000;
  uint32 payload_size = 64;
  bool resend_dropped = false;  // false: a send that returned 22 is accounted as dropped
};

struct ManySendersResult {
  uint64 sent = 0;          // sends that returned 0
  uint64 dropped = 0;       // sends that returned 22
  uint64 received = 0;
  uint64 damaged = 0;       // null receives and records that failed their check
  uint64 duplicates = 0;
  uint64 unaccounted = 0;   // neither received nor dropped, or both
  int failed_children = 0;
  double receive_seconds = 0;  // from "go" to the last sender's record
};

// Forks the senders, then starts the library in this process, creates kTestQueue and receives
// on a thread of its own until every sender has ended. Call before the library is started.
ManySendersResult run_many_senders(const ManySendersPlan &plan);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_TRAFFIC_H
