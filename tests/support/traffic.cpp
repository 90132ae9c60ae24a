/*
 * Builds queue records that carry their own identity and checks them, then uses them to run forked
 * sender processes against one receiver thread. make_record and check_record share one layout and
 * one pattern formula, so a changed byte shows as a mismatch. run_many_senders forks the children
 * first and holds them on a Signal until the queue exists and the receiver has been started. It
 * then releases and reaps them, sends a stop record, joins the receiver and compares what arrived
 * with the drops the children noted in files.
 */
#include "traffic.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "queue_test_env.h"

namespace zamto_test {
namespace {

// What msg_size adds to payload_size: a payload of 64 must give a msg_size of 104.
constexpr uint32 kHeaderAndGap = 40;
constexpr uint32 kEndOrigin = 0xFFFFFFFFu;  // the receiver's stop record
constexpr uint64 kMaxDamaged = 100;
constexpr useconds_t kResendPauseUs = 50;

unsigned char *body(zamto_msg_s_type *msg) { return reinterpret_cast<unsigned char *>(msg); }
const unsigned char *body(const zamto_msg_s_type *msg) {
  return reinterpret_cast<const unsigned char *>(msg);
}

// The offset takes part so that shifted bytes are noticed too. The cast keeps the low 8 bits:
// origin 9, seq 3, offset 48 give 279 + 21 + 48 = 348, stored as 92.
unsigned char pattern_byte(uint32 origin, uint32 seq, uint32 offset) {
  return static_cast<unsigned char>(origin * 31u + seq * 7u + offset);
}

// The origin and seq lie right after the header; the pattern fills the rest of the record.
constexpr uint32 kOriginAt = ZAMTO_MSG_HDR_SIZE;
constexpr uint32 kSeqAt = ZAMTO_MSG_HDR_SIZE + 4;
constexpr uint32 kPatternAt = ZAMTO_MSG_HDR_SIZE + 8;

}  // namespace

zamto_msg_s_type *make_record(uint32 payload_size, uint32 origin, uint32 seq) {
  zamto_msg_s_type *msg = zamto_msg_alloc(kTestSrc, kTestQueue, kTestType, payload_size,
                                          __FILE__, __LINE__);
  // A failed allocation is passed on as null, and a payload under 8 bytes is returned without
  // origin, seq or pattern.
  if (msg == nullptr || payload_size < kMinTrafficPayload) return msg;
  memcpy(body(msg) + kOriginAt, &origin, sizeof(origin));
  memcpy(body(msg) + kSeqAt, &seq, sizeof(seq));
  for (uint32 at = kPatternAt; at < msg->msg_size; ++at)
    body(msg)[at] = pattern_byte(origin, seq, at);
  return msg;
}

std::string check_record(const zamto_msg_s_type *msg, uint32 payload_size, uint32 origin,
                         uint32 seq) {
  if (msg == nullptr) return "no record";
  // The size is settled before any content is read, because the pattern loop below runs up to
  // msg_size.
  if (msg->msg_size != payload_size + kHeaderAndGap) return "msg_size";
  if (msg->payload_size != payload_size) return "payload_size";
  if (msg->src != kTestSrc) return "src";
  if (msg->dst != kTestQueue) return "dst";
  if (msg->msg_type != kTestType) return "msg_type";
  uint32 found_origin = 0, found_seq = 0;
  memcpy(&found_origin, body(msg) + kOriginAt, sizeof(found_origin));
  memcpy(&found_seq, body(msg) + kSeqAt, sizeof(found_seq));
  if (found_origin != origin) return "origin " + std::to_string(found_origin);
  if (found_seq != seq) return "seq " + std::to_string(found_seq);
  for (uint32 at = kPatternAt; at < msg->msg_size; ++at)
    if (body(msg)[at] != pattern_byte(origin, seq, at)) return "payload byte " + std::to_string(at);
  return "";
}

std::string receive_and_check(uint32 queue_id, uint32 payload_size, uint32 origin, uint32 seq) {
  zamto_msg_s_type *msg = zamto_msg_receive(queue_id);
  std::string fault = check_record(msg, payload_size, origin, seq);
  zamto_msg_free(msg, __FILE__, __LINE__);
  return fault;
}

// The expected values come from the record itself, so this proves that its parts agree, not that a
// given sender wrote it. The minimum size keeps the subtraction below from wrapping. Both outputs
// may be written even when the result is false.
bool decode_record(const zamto_msg_s_type *msg, uint32 *origin, uint32 *seq) {
  if (msg == nullptr || msg->msg_size < kHeaderAndGap + kMinTrafficPayload) return false;
  memcpy(origin, body(msg) + kOriginAt, sizeof(*origin));
  memcpy(seq, body(msg) + kSeqAt, sizeof(*seq));
  return check_record(msg, msg->msg_size - kHeaderAndGap, *origin, *seq).empty();
}

namespace {

std::string dropped_file(const ManySendersPlan &plan, int process) {
  return plan.dir + "/dropped_" + std::to_string(process);
}

// One sender process: its threads send their records, and it notes the dropped ones in a file.
int sender_process(const ManySendersPlan &plan, int process, Signal &go) {
  // Waiting comes before starting the library, so by then the parent has either created the queue
  // or given up.
  if (!go.wait()) return 2;
  start_library(plan.dir);
  // One list per thread, sized before the threads start, so they can append without a lock.
  std::vector<std::vector<uint32>> dropped(plan.threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < plan.threads; ++t) {
    threads.emplace_back([&, t] {
      // Numbers threads across all processes: with 4 threads each, thread 3 of process 2 is origin
      // 11.
      const uint32 origin = static_cast<uint32>(process * plan.threads + t);
      for (uint32 seq = 0; seq < plan.per_thread; ++seq) {
        // Each attempt sends a newly built record; the pointer already handed to zamto_msg_send is
        // not used again.
        while (zamto_msg_send(kTestQueue, make_record(plan.payload_size, origin, seq)) != 0) {
          if (!plan.resend_dropped) {
            dropped[t].push_back(seq);
            break;
          }
          usleep(kResendPauseUs);  // a full pipe: give the receiver the pipe for a moment
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  std::ofstream out(dropped_file(plan, process));
  for (int t = 0; t < plan.threads; ++t)
    for (uint32 seq : dropped[t]) out << process * plan.threads + t << ' ' << seq << '\n';
  return out.good() ? 0 : 3;
}

}  // namespace

ManySendersResult run_many_senders(const ManySendersPlan &plan) {
  ManySendersResult result;
  const int origins = plan.processes * plan.threads;
  Signal go;
  std::vector<pid_t> children;
  // The fork comes before this process starts the library or the receiver thread, so no child
  // inherits either.
  for (int p = 0; p < plan.processes; ++p)
    children.push_back(run_child([&, p] { return sender_process(plan, p, go); }));

  start_library(plan.dir);
  if (zamto_msg_queue_create(kTestQueue) == -1) {
    // The children are waiting on the signal, so they must be released before they can be reaped.
    for (int p = 0; p < plan.processes; ++p) go.raise();
    for (pid_t pid : children) wait_child(pid);
    result.failed_children = plan.processes;
    return result;
  }

  // seen[origin][seq]: whether it was received.
  std::vector<std::vector<uint8>> seen(origins, std::vector<uint8>(plan.per_thread, 0));
  std::atomic<int64_t> last_ns{0};
  const auto start = std::chrono::steady_clock::now();
  // Until the join, only this thread changes received, damaged and duplicates; the main thread
  // meanwhile writes only failed_children.
  std::thread receiver([&] {
    for (;;) {
      zamto_msg_s_type *msg = zamto_msg_receive(kTestQueue);
      uint32 origin = 0, seq = 0;
      const bool intact = decode_record(msg, &origin, &seq);
      zamto_msg_free(msg, __FILE__, __LINE__);
      // Tested ahead of the range check, which would otherwise count the stop record as damaged.
      if (intact && origin == kEndOrigin) return;
      if (!intact || origin >= static_cast<uint32>(origins) || seq >= plan.per_thread) {
        // A stream this broken will not find its way back to a record boundary.
        if (++result.damaged > kMaxDamaged) return;
        continue;
      }
      // Read before the mark is set, so a record arriving three times adds two duplicates and
      // three to received.
      result.duplicates += seen[origin][seq] > 0;
      seen[origin][seq] = 1;
      ++result.received;
      last_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start).count();
    }
  });

  for (int p = 0; p < plan.processes; ++p) go.raise();
  for (pid_t pid : children) result.failed_children += wait_child(pid) != 0;

  // Every sender has ended, so all their records are in the pipe ahead of this one.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // A full pipe can refuse the stop record too, and without it the receiver would keep waiting.
    if (zamto_msg_send(kTestQueue, make_record(kMinTrafficPayload, kEndOrigin, 0)) == 0) break;
    usleep(1000);
  }
  receiver.join();
  result.receive_seconds = static_cast<double>(last_ns.load()) / 1e9;

  std::vector<std::vector<uint8>> was_dropped(origins, std::vector<uint8>(plan.per_thread, 0));
  for (int p = 0; p < plan.processes; ++p) {
    std::ifstream in(dropped_file(plan, p));
    uint32 origin, seq;
    while (in >> origin >> seq) {
      // A pair outside the table is not marked but still counts as dropped.
      if (origin < static_cast<uint32>(origins) && seq < plan.per_thread)
        was_dropped[origin][seq] = 1;
      ++result.dropped;
    }
  }
  for (int o = 0; o < origins; ++o)
    for (uint32 s = 0; s < plan.per_thread; ++s)
      result.unaccounted += (seen[o][s] != 0) == (was_dropped[o][s] != 0);
  // Derived, not counted: 16 origins with 1000 records each and 25 drops give 15975. The cast
  // widens before multiplying.
  result.sent = static_cast<uint64>(origins) * plan.per_thread - result.dropped;
  return result;
}

}  // namespace zamto_test
