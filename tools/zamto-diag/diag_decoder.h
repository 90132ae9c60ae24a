// diag_decoder.h - decodes the bytes of a host diagnostic capture into packets and their text
// lines. Pure functions over bytes: no file, no output, so a fuzzer can drive them directly.
#ifndef ZAMTO_DIAG_DECODER_H
#define ZAMTO_DIAG_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zamto_diag {

// One whole packet of the capture: where it starts and how long it is (header included).
struct Packet {
  size_t offset;
  size_t length;
};

struct Decoded {
  std::vector<Packet> packets;  // every whole packet before the break, in order
  std::string broken;           // empty when the capture ends cleanly after a packet
  size_t broken_offset = 0;     // where the capture breaks when `broken` is set
};

// Splits `size` bytes at `bytes` into packets; never reads outside them.
Decoded decode(const uint8_t *bytes, size_t size);

// The text line of one packet (no newline): time (UTC), log code, length, sender's pid, the
// four values of an IPC-header record, and a hex dump of the record. `packet` holds `length`
// bytes, and `length` is at least packet_min_length().
std::string packet_line(const uint8_t *packet, size_t length);

// The fewest bytes a packet holds: the service's header and the position-log header.
size_t packet_min_length();

}  // namespace zamto_diag

#endif  // ZAMTO_DIAG_DECODER_H
