// demo_protocol.h - what the demo's two modules, IMC and IPE, say to each other.
//
// The demo borrows message types of the two modules' own blocks:
//   IMC -> IPE  MSG_TYPE_IPE_RESET          a run begins (sent until IPE's queue takes it)
//   IMC -> IPE  MSG_TYPE_IPE_RUN_PF         RunPfRequest: compute a position
//   IPE -> IMC  MSG_TYPE_IMC_POS_RESP       PositionReport: the answer
//   IMC -> IPE  MSG_TYPE_IPE_DEBUG_REQUEST  the run is over: report leaks and stop
//   IPE -> IMC  MSG_TYPE_IMC_DEBUG_INFO     LeakReport
//   IMC -> IMC  MSG_TYPE_IMC_HEARTBEAT_REQ  TimerTick: the repeating timer's expiry
//   IMC -> IMC  MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT  TimerTick: the guard timer's expiry
// Payloads are little-endian structures that start right after the 32-byte header, so
// `zamto-msg send --payload HEX` can stand in for either side.
#ifndef ZAMTO_DEMO_PROTOCOL_H
#define ZAMTO_DEMO_PROTOCOL_H

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "zamto_os_api.h"

namespace demo {

constexpr int32 kRunStart = MSG_TYPE_IPE_RESET;
constexpr int32 kRunPf = MSG_TYPE_IPE_RUN_PF;
constexpr int32 kRunEnd = MSG_TYPE_IPE_DEBUG_REQUEST;
constexpr int32 kPosition = MSG_TYPE_IMC_POS_RESP;
constexpr int32 kLeakReport = MSG_TYPE_IMC_DEBUG_INFO;
constexpr int32 kTick = MSG_TYPE_IMC_HEARTBEAT_REQ;
constexpr int32 kGuard = MSG_TYPE_IMC_LCI_LOOKUP_TIMEOUT;

struct RunPfRequest {
  uint32 seq;
};

struct PositionReport {
  uint32 seq;          // the request's
  int32 lat_e7;        // degrees x 10^7
  int32 lon_e7;
  int16 floor;
  uint16 accuracy_cm;
};

struct LeakReport {
  uint32 leaked_blocks;
};

// A timer's own number: the tick's sequence number, or the guard's generation.
struct TimerTick {
  uint32 number;
};

// The payload's bytes, right after the header.
inline uint8 *payload_of(zamto_msg_s_type *msg) { return reinterpret_cast<uint8 *>(msg + 1); }

// Copies the payload into `out`; false when the record carries fewer bytes than T.
template <typename T>
bool read_payload(zamto_msg_s_type *msg, T *out) {
  if (msg->payload_size < sizeof(T)) return false;
  memcpy(out, payload_of(msg), sizeof(T));
  return true;
}

// A record from src to dst carrying `body` (nullptr for none); nullptr when the allocation
// failed.
template <typename T>
zamto_msg_s_type *make_message(uint32 src, uint32 dst, int32 type, const T *body,
                               const char *file, uint32 line) {
  const uint32 size = body != nullptr ? sizeof(T) : 0;
  zamto_msg_s_type *msg = zamto_msg_alloc(src, dst, type, size, file, line);
  if (msg != nullptr && body != nullptr) memcpy(payload_of(msg), body, sizeof(T));
  return msg;
}

// Sends a record carrying `body` to dst's queue; the library's result (0 sent, 22 not).
template <typename T>
int send_message(uint32 src, uint32 dst, int32 type, const T *body, const char *file,
                 uint32 line) {
  zamto_msg_s_type *msg = make_message(src, dst, type, body, file, line);
  return msg != nullptr ? zamto_msg_send(dst, msg) : 22;
}

// Creates the module's queue; false when it cannot be received from. A refused mode or group
// change is logged by the library and leaves a usable queue.
inline bool open_queue(uint32 module) {
  zamto_msg_queue_create(module);
  return zamto_os_data.msg_queue_rd_fd[__builtin_ctz(module)] != -1;
}

// What each module does first: line-buffered output, the library started, its queue open.
// False, after saying so, when the queue cannot be received from.
inline bool start_module(uint32 module, const char *label) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // A vanished peer then shows as a failed send instead of ending this process.
  signal(SIGPIPE, SIG_IGN);
  zamto_common_init();
  if (open_queue(module)) return true;
  printf("%s: cannot open my queue\n", label);
  return false;
}

// Live tracked blocks of this process: the count the leak report ends with. The table is read
// under the memory mutex, taken after the timer mutex as the library orders them, so that the
// count never races the timer thread while it fires or a cancel releases a timer.
inline uint32 live_tracked_blocks() {
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  uint32 count = 0;
  for (const zamto_mem_entry_s_type &entry : zamto_os_data.mem_table) count += entry.in_use == 1;
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  return count;
}

}  // namespace demo

#endif  // ZAMTO_DEMO_PROTOCOL_H
