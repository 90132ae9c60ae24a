// pcapng.h - the pcapng file format, as far as a zamto-msg capture uses it: one section (its
// comment says how the stamps were made), one interface of link type kCaptureLinkType with
// nanosecond stamps, and an enhanced packet block per event. Blocks are written whole and
// flushed as they come, so a capture cut by a kill holds every block before the last.
#ifndef ZAMTO_MSG_PCAPNG_H
#define ZAMTO_MSG_PCAPNG_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace zamto_msg {

class PcapngWriter {
 public:
  explicit PcapngWriter(FILE *out) : out_(out) {}
  // The section header with `comment`, then the interface named `interface_name`.
  bool begin(const std::string &comment, const std::string &interface_name);
  // One packet, stamped `wall_ns` nanoseconds since 1970 UTC.
  bool packet(uint64_t wall_ns, const std::string &data);

 private:
  bool block(uint32_t type, const std::string &body);
  FILE *out_;
};

struct CapturedPacket {
  uint64_t wall_ns = 0;
  std::string data;
};

class PcapngReader {
 public:
  explicit PcapngReader(FILE *in) : in_(in) {}
  // The next packet: 1 with *packet filled, 0 at the end (a last block cut short, as a kill
  // leaves it, ends the capture too), -1 with a one-line `error` saying where the capture is
  // damaged or not a zamto-msg capture.
  int next(CapturedPacket *packet, std::string *error);
  // Where the block of the last packet returned starts.
  uint64_t packet_offset() const { return packet_offset_; }
  // The section's comment, once the section header is read.
  const std::string &comment() const { return comment_; }

 private:
  // Reads a whole block into type/body; 1, 0 at a clean or cut end, -1 on damage.
  int read_block(uint32_t *type, std::string *body, std::string *error);
  // The section header's and the interface's bodies, read from byte `at`.
  bool section(const std::string &body, uint64_t at, std::string *error);
  bool interface(const std::string &body, uint64_t at, std::string *error);

  FILE *in_;
  uint64_t offset_ = 0;  // of the block being read
  uint64_t packet_offset_ = 0;
  bool have_section_ = false;
  bool have_interface_ = false;
  std::string comment_;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_PCAPNG_H
