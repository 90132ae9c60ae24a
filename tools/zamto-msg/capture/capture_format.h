// capture_format.h - what one packet of a zamto-msg capture holds: a fixed pseudo-header about
// the tap event, then, for a send or a receive, the whole record as it went through the pipe
// (the 32-byte header, then msg_size - 32 bytes). Every field is little-endian. The Wireshark
// dissector (zamto_os_api.lua) reads the same layout; a change here is a change there.
//
//   offset size  field
//        0    2  version      kCaptureVersion
//        2    2  kind         the tap event's kind (zamto_platform_trace_kind); kGapKind for a
//                             gap: `value` events of process `pid` were dropped there
//        4    2  reason       a refused receive's reason (zamto_platform_trace_refusal), else 0
//        6    2  header_size  kPseudoHeaderSize: the record starts here
//        8    4  pid          the sending process, as the kernel names it
//       12    4  tid
//       16    4  module       the process's module (the first queue it created), 0 before
//       20    4  queue        the queue the event is about
//       24    4  result       the call's result (0, 22, -1)
//       28    4  error        the system error of a failed send or refused receive, else 0
//       32    8  handle       a timer's handle (the node's address in its process)
//       40    8  value        a start's delay, an expiry's lateness (ns); an alarm's interval (ms)
//       48    4  record_size  bytes of the record after this header (0: none)
//       52    4  reserved     0
#ifndef ZAMTO_MSG_CAPTURE_FORMAT_H
#define ZAMTO_MSG_CAPTURE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zamto_msg {

constexpr uint16_t kCaptureVersion = 1;
constexpr uint16_t kGapKind = 0;
constexpr size_t kPseudoHeaderSize = 56;
// LINKTYPE_USER0: the range tcpdump keeps for a site's own formats (147 to 162).
constexpr uint16_t kCaptureLinkType = 147;
// The largest packet: the pseudo-header and the largest record the pipes carry.
constexpr size_t kMaxPacketSize = kPseudoHeaderSize + 4096;

struct PseudoHeader {
  uint16_t kind = 0;
  uint16_t reason = 0;
  int32_t pid = 0;
  int32_t tid = 0;
  uint32_t module = 0;
  uint32_t queue = 0;
  int32_t result = 0;
  int32_t error = 0;
  uint64_t handle = 0;
  int64_t value = 0;
  uint32_t record_size = 0;
};

// One packet: the pseudo-header encoded, then record_size bytes of `record`.
std::string encode_packet(const PseudoHeader &header, const unsigned char *record);

// Decodes a packet's pseudo-header; false with `error` when it is not one (too short, another
// version, a record size other than what follows).
bool decode_packet(const unsigned char *packet, size_t size, PseudoHeader *header,
                   std::string *error);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_CAPTURE_FORMAT_H
