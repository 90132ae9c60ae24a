#include "pcapng.h"

#include "capture_format.h"
#include "little_endian.h"

namespace zamto_msg {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kEndOfOptions = 0;
constexpr uint16_t kComment = 1;
constexpr uint16_t kInterfaceName = 2;
constexpr uint16_t kTimestampResolution = 9;
constexpr uint8_t kNanoseconds = 9;  // 10^-9 s
constexpr uint32_t kBlockOverhead = 12;  // type, length, length again
// No block of a zamto-msg capture comes near this; a larger length is damage.
constexpr uint32_t kMaxBlockSize = 1 << 20;

size_t padded(size_t size) { return (size + 3) & ~static_cast<size_t>(3); }

void put_option(std::string *out, uint16_t code, const std::string &value) {
  put_le(out, code, 2);
  put_le(out, value.size(), 2);
  *out += value;
  out->append(padded(value.size()) - value.size(), '\0');
}

void put_end_of_options(std::string *out) { put_le(out, kEndOfOptions, 4); }

// Walks the options in body from `at`; calls found(code, value) for each.
template <typename Found>
bool each_option(const std::string &body, size_t at, Found found) {
  const auto *p = reinterpret_cast<const unsigned char *>(body.data());
  while (at + 4 <= body.size()) {
    const uint16_t code = static_cast<uint16_t>(get_le(p + at, 2));
    const size_t length = static_cast<size_t>(get_le(p + at + 2, 2));
    if (code == kEndOfOptions) return true;
    if (at + 4 + length > body.size()) return false;
    found(code, body.substr(at + 4, length));
    at += 4 + padded(length);
  }
  return at == body.size();
}

}  // namespace

bool PcapngWriter::block(uint32_t type, const std::string &body) {
  std::string out;
  const uint32_t total = static_cast<uint32_t>(body.size()) + kBlockOverhead;
  put_le(&out, type, 4);
  put_le(&out, total, 4);
  out += body;
  put_le(&out, total, 4);
  return fwrite(out.data(), 1, out.size(), out_) == out.size();
}

bool PcapngWriter::begin(const std::string &comment, const std::string &interface_name) {
  std::string section;
  put_le(&section, kByteOrderMagic, 4);
  put_le(&section, 1, 2);  // version 1.0
  put_le(&section, 0, 2);
  put_le(&section, UINT64_MAX, 8);  // section length not given: streamed
  put_option(&section, kComment, comment);
  put_end_of_options(&section);

  std::string interface;
  put_le(&interface, kCaptureLinkType, 2);
  put_le(&interface, 0, 2);
  put_le(&interface, kMaxPacketSize, 4);
  put_option(&interface, kInterfaceName, interface_name);
  put_option(&interface, kTimestampResolution, std::string(1, static_cast<char>(kNanoseconds)));
  put_end_of_options(&interface);
  return block(kSectionHeader, section) && block(kInterfaceDescription, interface) &&
         fflush(out_) == 0;
}

bool PcapngWriter::packet(uint64_t wall_ns, const std::string &data) {
  std::string body;
  put_le(&body, 0, 4);  // the one interface
  put_le(&body, wall_ns >> 32, 4);
  put_le(&body, wall_ns & 0xFFFFFFFFu, 4);
  put_le(&body, data.size(), 4);
  put_le(&body, data.size(), 4);
  body += data;
  body.append(padded(data.size()) - data.size(), '\0');
  return block(kEnhancedPacket, body);
}

int PcapngReader::read_block(uint32_t *type, std::string *body, std::string *error) {
  unsigned char head[8];
  const size_t got = fread(head, 1, sizeof(head), in_);
  if (got < sizeof(head)) return 0;  // the end, or a block cut short by a kill
  *type = static_cast<uint32_t>(get_le(head, 4));
  const uint32_t total = static_cast<uint32_t>(get_le(head + 4, 4));
  if (total < kBlockOverhead || total % 4 != 0 || total > kMaxBlockSize) {
    *error = "byte " + std::to_string(offset_) + ": block length " + std::to_string(total) +
             " is not a block's";
    return -1;
  }
  std::string rest(total - 8, '\0');
  if (fread(&rest[0], 1, rest.size(), in_) < rest.size()) return 0;
  const auto *tail = reinterpret_cast<const unsigned char *>(rest.data()) + rest.size() - 4;
  if (get_le(tail, 4) != total) {
    *error = "byte " + std::to_string(offset_) + ": block lengths disagree";
    return -1;
  }
  rest.resize(rest.size() - 4);
  body->swap(rest);
  return 1;
}

bool PcapngReader::section(const std::string &body, uint64_t at, std::string *error) {
  const auto *p = reinterpret_cast<const unsigned char *>(body.data());
  if (body.size() < 16 || get_le(p, 4) != kByteOrderMagic) {
    *error = "byte " + std::to_string(at) + ": not a little-endian pcapng section";
    return false;
  }
  return each_option(body, 16, [this](uint16_t code, const std::string &value) {
    if (code == kComment) comment_ = value;
  });
}

bool PcapngReader::interface(const std::string &body, uint64_t at, std::string *error) {
  const auto *p = reinterpret_cast<const unsigned char *>(body.data());
  if (body.size() < 8 || get_le(p, 2) != kCaptureLinkType) {
    *error = "byte " + std::to_string(at) + ": an interface of another link type";
    return false;
  }
  std::string resolution;
  const bool whole = each_option(body, 8, [&resolution](uint16_t code, const std::string &v) {
    if (code == kTimestampResolution) resolution = v;
  });
  if (!whole || resolution != std::string(1, static_cast<char>(kNanoseconds))) {
    *error = "byte " + std::to_string(at) + ": an interface without nanosecond stamps";
    return false;
  }
  return true;
}

int PcapngReader::next(CapturedPacket *packet, std::string *error) {
  for (;;) {
    uint32_t type = 0;
    std::string body;
    const int read = read_block(&type, &body, error);
    if (read <= 0) {
      if (read == 0 && !have_interface_) {
        *error = "byte " + std::to_string(offset_) + ": no zamto-msg capture before the end";
        return -1;
      }
      return read;
    }
    const uint64_t at = offset_;
    offset_ += body.size() + kBlockOverhead;
    if (!have_section_) {
      if (type != kSectionHeader) {
        *error = "byte 0: not a pcapng file";
        return -1;
      }
      if (!section(body, at, error)) return -1;
      have_section_ = true;
      continue;
    }
    if (type == kSectionHeader) {
      *error = "byte " + std::to_string(at) + ": a second section";
      return -1;
    }
    if (type == kInterfaceDescription) {
      if (have_interface_) {
        *error = "byte " + std::to_string(at) + ": a second interface";
        return -1;
      }
      if (!interface(body, at, error)) return -1;
      have_interface_ = true;
      continue;
    }
    if (type != kEnhancedPacket) continue;  // a block a capture tool added: not ours to read
    const auto *p = reinterpret_cast<const unsigned char *>(body.data());
    const size_t length = body.size() >= 20 ? static_cast<size_t>(get_le(p + 12, 4)) : 0;
    if (!have_interface_ || body.size() < 20 || get_le(p, 4) != 0 ||
        20 + padded(length) > body.size()) {
      *error = "byte " + std::to_string(at) + ": a packet block that is not whole";
      return -1;
    }
    packet_offset_ = at;
    packet->wall_ns = get_le(p + 4, 4) << 32 | get_le(p + 8, 4);
    packet->data.assign(body, 20, length);
    return 1;
  }
}

}  // namespace zamto_msg
