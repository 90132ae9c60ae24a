// diag_decoder.h - decodes the bytes of a host diagnostic capture into packets and their text
// lines. Works on bytes handed to it, with no file and no output, so a fuzzer can drive it
// directly.
#ifndef ZAMTO_DIAG_DECODER_H
#define ZAMTO_DIAG_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zamto_diag {

// The longest packet shown: a whole packet beyond it is reported as a break, so that the
// memory the tool needs stays bounded whatever a capture's length fields say.
constexpr uint32_t kMaxShownPacketLength = 1u << 20;

// Splits a capture into packets as its bytes arrive, holding at most one packet at a time.
class CaptureSplitter {
 public:
  // Called with every whole packet: its bytes (header included) and where it starts.
  using PacketSink = std::function<void(const uint8_t *packet, size_t length, uint64_t offset)>;

  explicit CaptureSplitter(PacketSink sink) : sink_(std::move(sink)) {}

  // Takes the next `size` bytes of the capture; false once the capture is broken, after which
  // further bytes are ignored.
  bool feed(const uint8_t *bytes, size_t size);
  // At the capture's end: true when it ended cleanly after a packet, else it is broken.
  bool finish();

  // Why and where the capture breaks, once feed() or finish() returned false.
  const std::string &broken() const { return broken_; }
  uint64_t broken_offset() const { return offset_; }

 private:
  void set_broken(const char *format, ...) __attribute__((format(printf, 2, 3)));

  PacketSink sink_;
  std::vector<uint8_t> packet_;  // the bytes kept of the packet being read
  uint64_t received_ = 0;        // the bytes received of it
  uint64_t length_ = 0;          // its length field, once its header is in
  uint64_t offset_ = 0;          // where it starts in the capture
  uint64_t packets_ = 0;         // whole packets so far
  std::string broken_;
};

// The text line of one packet (no newline): time (UTC), log code, length, sender's pid, the
// four values of an IPC-header record, and a hex dump of the record. `packet` holds `length`
// bytes, and `length` is at least packet_min_length().
std::string packet_line(const uint8_t *packet, size_t length);

// The fewest bytes a packet holds: the service's header and the position-log header.
size_t packet_min_length();

}  // namespace zamto_diag

#endif  // ZAMTO_DIAG_DECODER_H
