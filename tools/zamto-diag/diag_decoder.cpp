/*
 * Cuts a stream of capture bytes into packets and words a packet as one line of text.
 * CaptureSplitter takes chunks of any size through feed(), collects a header, learns the packet's
 * length from it and hands the whole packet to its sink. finish() must follow the last chunk, for
 * only then can a cut packet or an empty capture be told. The first fault is kept as text and
 * stops further reading. packet_line() needs at least packet_min_length() bytes, which feed()
 * ensures for what it passes on.
 */
#include "diag_decoder.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

#include "zamto_diag_packet.h"
#include "zamto_os_api.h"

namespace zamto_diag {
namespace {

constexpr size_t kPosHeaderOffset = DIAG_PACKET_HEADER_SIZE;
constexpr size_t kPidOffset = kPosHeaderOffset + DIAG_POS_HEADER_PID_OFFSET;
constexpr size_t kRecordOffset = kPosHeaderOffset + POS_HDR_SZ;

// The zero fields of the IPC-header record: after the first value, and after the wide one.
constexpr size_t kIpcZeroRuns[][2] = {{DIAG_IPC_FIRST_OFFSET + 4, DIAG_IPC_SECOND_OFFSET},
                                      {DIAG_IPC_WIDE_OFFSET + 8, DIAG_IPC_RECORD_SIZE}};

// An IPC-header packet is recognised by its length (67) and its zero bytes: the caller's
// header value and every field the record keeps at zero.
bool is_ipc_header_packet(const uint8_t *packet, size_t length) {
  // Tested first, since it also keeps the record reads below inside the packet.
  if (length != kRecordOffset + DIAG_IPC_RECORD_SIZE) return false;
  if (diag_get_le(packet + kPosHeaderOffset, 2) != 0) return false;
  const uint8_t *record = packet + kRecordOffset;
  for (const auto &run : kIpcZeroRuns)
    for (size_t i = run[0]; i < run[1]; ++i)
      if (record[i] != 0) return false;
  return true;
}

// The attribute lets the compiler check the arguments against the format; GCC takes it on a
// declaration, not on a definition.
void append(std::string &line, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &line, const char *format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have: for 200 only the 127 characters that
  // fit are added.
  if (written > 0) line.append(text, static_cast<size_t>(written) < sizeof(text)
                                         ? static_cast<size_t>(written)
                                         : sizeof(text) - 1);
}

void append_time(std::string &line, uint64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm utc;
  char text[32];
  // 1500 ms gives 1970-01-01T00:00:01.500Z. A time whose year gmtime_r cannot hold is printed as
  // plain milliseconds.
  if (gmtime_r(&seconds, &utc) != nullptr &&
      strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc) != 0)
    append(line, "%s.%03uZ", text, static_cast<unsigned>(ms % 1000));
  else
    append(line, "%llums", static_cast<unsigned long long>(ms));
}

}  // namespace

size_t packet_min_length() { return kRecordOffset; }

std::string packet_line(const uint8_t *packet, size_t length) {
  std::string line;
  append_time(line, diag_get_le(packet + DIAG_PACKET_TIME_OFFSET, DIAG_PACKET_TIME_BYTES));
  append(line, " code=0x%04x length=%zu pid=%u",
         static_cast<unsigned>(diag_get_le(packet + DIAG_PACKET_CODE_OFFSET, 2)), length,
         static_cast<unsigned>(diag_get_le(packet + kPidOffset, 4)));
  const uint8_t *record = packet + kRecordOffset;
  if (is_ipc_header_packet(packet, length))
    append(line, " first=%u second=%u third=%u wide=%llu",
           static_cast<unsigned>(diag_get_le(record + DIAG_IPC_FIRST_OFFSET, 4)),
           static_cast<unsigned>(diag_get_le(record + DIAG_IPC_SECOND_OFFSET, 4)),
           static_cast<unsigned>(diag_get_le(record + DIAG_IPC_THIRD_OFFSET, 4)),
           static_cast<unsigned long long>(diag_get_le(record + DIAG_IPC_WIDE_OFFSET, 8)));
  line += " record:";
  for (size_t i = kRecordOffset; i < length; ++i) append(line, " %02x", packet[i]);
  return line;
}

void CaptureSplitter::set_broken(const char *format, ...) {
  char why[128];
  va_list args;
  va_start(args, format);
  vsnprintf(why, sizeof(why), format, args);
  va_end(args);
  // A text that is not empty is itself the mark of a broken capture, so a message must hold
  // something.
  broken_ = why;
}

bool CaptureSplitter::feed(const uint8_t *bytes, size_t size) {
  while (size > 0 && broken_.empty()) {
    // received_ counts across calls, so a header split between two chunks can be completed by the
    // second.
    if (received_ < DIAG_PACKET_HEADER_SIZE) {
      const size_t take = std::min<size_t>(DIAG_PACKET_HEADER_SIZE - received_, size);
      packet_.insert(packet_.end(), bytes, bytes + take);
      received_ += take;
      bytes += take;
      size -= take;
      if (received_ < DIAG_PACKET_HEADER_SIZE) break;
      length_ = diag_get_le(packet_.data() + DIAG_PACKET_LENGTH_OFFSET, 4);
      // Without this the subtraction length_ - received_ below could wrap round, and packet_line
      // would read past the end.
      if (length_ < kRecordOffset) {
        set_broken("packet length %llu is shorter than its %zu header bytes",
                   static_cast<unsigned long long>(length_), kRecordOffset);
        break;
      }
    }
    // A packet too long to show is still read to its end, to tell a whole one from a cut one.
    const bool shown = length_ <= kMaxShownPacketLength;
    // The minimum is taken in 64 bits and cast afterwards; it is at most size, so the cast loses
    // nothing.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(length_ - received_, size));
    if (shown) packet_.insert(packet_.end(), bytes, bytes + take);
    received_ += take;
    bytes += take;
    size -= take;
    if (received_ < length_) break;
    if (!shown) {
      set_broken("packet of %llu bytes is longer than the %u that zamto-diag shows",
                 static_cast<unsigned long long>(length_), kMaxShownPacketLength);
      break;
    }
    // packet_ is cleared right after, so the sink must use or copy the bytes before it returns.
    sink_(packet_.data(), packet_.size(), offset_);
    ++packets_;
    offset_ += length_;
    received_ = 0;
    packet_.clear();
  }
  return broken_.empty();
}

bool CaptureSplitter::finish() {
  if (!broken_.empty()) return false;
  // received_ is 0 only at the start or between packets, so with packets_ above 0 it means the
  // capture ended on a packet boundary.
  if (received_ == 0 && packets_ == 0) {
    set_broken("empty capture, no packet");
  } else if (received_ == 0) {
    return true;
  } else if (received_ < DIAG_PACKET_HEADER_SIZE) {
    set_broken("packet header cut after %llu of %u bytes",
               static_cast<unsigned long long>(received_), DIAG_PACKET_HEADER_SIZE);
  } else {
    set_broken("packet of %llu bytes cut after %llu", static_cast<unsigned long long>(length_),
               static_cast<unsigned long long>(received_));
  }
  return false;
}

}  // namespace zamto_diag
