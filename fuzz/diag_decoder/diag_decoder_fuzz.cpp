// The capture decoder of zamto-diag on arbitrary bytes: the packets it finds tile the input
// from its start without gaps, each within the input and at least a header long; the break it
// reports lies right after the last packet; every packet's line is built from its own bytes only
// (the fuzzer hands each one over in a copy of exactly its length, so AddressSanitizer sees any
// read past it).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "diag_decoder.h"
#include "zamto_diag_packet.h"

namespace {

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "diag_decoder_fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const zamto_diag::Decoded decoded = zamto_diag::decode(data, size);
  size_t next = 0;
  for (const zamto_diag::Packet &packet : decoded.packets) {
    require(packet.offset == next, "packets do not follow each other");
    require(packet.length >= zamto_diag::packet_min_length(), "packet shorter than its headers");
    require(packet.length <= size - packet.offset, "packet runs past the input");
    require(diag_get_le(data + packet.offset + DIAG_PACKET_LENGTH_OFFSET, 4) == packet.length,
            "packet length differs from its length field");
    const std::vector<uint8_t> own(data + packet.offset, data + packet.offset + packet.length);
    const std::string line = zamto_diag::packet_line(own.data(), own.size());
    require(line.find("length=" + std::to_string(packet.length) + " ") != std::string::npos,
            "line does not show the packet's length");
    const size_t record_bytes = packet.length - zamto_diag::packet_min_length();
    const size_t dump = line.size() - line.find(" record:") - strlen(" record:");
    require(dump == 3 * record_bytes, "hex dump is not the record's bytes");
    next = packet.offset + packet.length;
  }
  if (decoded.broken.empty()) {
    require(size > 0 && next == size, "clean end before the input's end");
  } else {
    require(decoded.broken_offset == next, "break reported away from the last packet's end");
    require(next < size || size == 0, "break reported after a whole input");
  }
  return 0;
}
