// The capture decoder of zamto-diag on arbitrary bytes, fed in pieces of changing size as a
// pipe hands them over: the packets it finds tile the input from its start without gaps, each
// within the input, at least a header long and no longer than the longest shown; the break it
// reports lies right after the last packet; the pieces change nothing against one feed of the
// whole input; every packet's line is built from its own bytes only (each one is handed over in
// a copy of exactly its length, so AddressSanitizer sees any read past it).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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

struct Outcome {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint64_t> offsets;
  bool whole;
  std::string broken;
  uint64_t broken_offset;
};

// Decodes the input in pieces of 1, 2, ... `longest_piece` bytes, over and over.
Outcome decode_in_pieces(const uint8_t *data, size_t size, size_t longest_piece) {
  Outcome outcome;
  zamto_diag::CaptureSplitter splitter([&](const uint8_t *packet, size_t length, uint64_t at) {
    outcome.packets.emplace_back(packet, packet + length);
    outcome.offsets.push_back(at);
  });
  size_t piece = 0;
  for (size_t at = 0; at < size;) {
    piece = piece % longest_piece + 1;
    const size_t take = std::min(piece, size - at);
    if (!splitter.feed(data + at, take)) break;
    at += take;
  }
  outcome.whole = splitter.finish();
  outcome.broken = splitter.broken();
  outcome.broken_offset = splitter.broken_offset();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Outcome outcome = decode_in_pieces(data, size, size + 1);
  const Outcome pieces = decode_in_pieces(data, size, 23);
  require(pieces.packets == outcome.packets && pieces.offsets == outcome.offsets &&
              pieces.whole == outcome.whole && pieces.broken == outcome.broken &&
              pieces.broken_offset == outcome.broken_offset,
          "pieces decode otherwise than the whole input");

  uint64_t next = 0;
  for (size_t i = 0; i < outcome.packets.size(); ++i) {
    const std::vector<uint8_t> &packet = outcome.packets[i];
    require(outcome.offsets[i] == next, "packets do not follow each other");
    require(packet.size() >= zamto_diag::packet_min_length(), "packet shorter than its headers");
    require(packet.size() <= zamto_diag::kMaxShownPacketLength, "packet longer than shown");
    require(packet.size() <= size - next, "packet runs past the input");
    require(memcmp(packet.data(), data + next, packet.size()) == 0, "packet is not the input's");
    require(diag_get_le(packet.data() + DIAG_PACKET_LENGTH_OFFSET, 4) == packet.size(),
            "packet length differs from its length field");
    const std::string line = zamto_diag::packet_line(packet.data(), packet.size());
    require(line.find("length=" + std::to_string(packet.size()) + " ") != std::string::npos,
            "line does not show the packet's length");
    const size_t record_bytes = packet.size() - zamto_diag::packet_min_length();
    const size_t dump = line.size() - line.find(" record:") - strlen(" record:");
    require(dump == 3 * record_bytes, "hex dump is not the record's bytes");
    next += packet.size();
  }
  if (outcome.whole) {
    require(outcome.broken.empty(), "a whole capture with a break");
    require(size > 0 && next == size, "clean end before the input's end");
  } else {
    require(!outcome.broken.empty(), "a break without a reason");
    require(outcome.broken_offset == next, "break reported away from the last packet's end");
    require(next < size || size == 0, "break reported after a whole input");
  }
  return 0;
}
