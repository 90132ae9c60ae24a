/*
 * Formats a received record as a text line or a JSON object. Both forms take the payload through
 * payload_of, which bounds it, and render the same bytes twice, as hex and as readable text. The
 * size fields are printed as the record states them, so in a damaged record payload_size can
 * exceed the bytes shown.
 */
#include "record_format.h"

#include <time.h>

#include <algorithm>

#include "printed.h"
#include "vocabulary.h"

namespace zamto_msg {
namespace {

using zamto_tool::printed;

struct Payload {
  const uint8 *bytes;
  size_t size;
};

// A damaged record may claim more payload than it carries.
Payload payload_of(const zamto_msg_s_type &record) {
  // Subtracting the header from a smaller msg_size would wrap to a huge size_t, so such a record
  // gets an empty payload area.
  const size_t area = record.msg_size > sizeof(record) ? record.msg_size - sizeof(record) : 0;
  // Points into memory just past the header, without a copy, so the whole record must stay in
  // place while the payload is used.
  return {reinterpret_cast<const uint8 *>(&record + 1),
          std::min<size_t>(record.payload_size, area)};
}

std::string hex_of(const Payload &payload) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < payload.size; ++i) {
    // High nibble first: byte 0x4a gives "4a".
    hex += kDigits[payload.bytes[i] >> 4];
    hex += kDigits[payload.bytes[i] & 0xf];
  }
  return hex;
}

// Needs no escaping in a quoted string, JSON's or the line's.
std::string text_of(const Payload &payload) {
  std::string text;
  for (size_t i = 0; i < payload.size; ++i) {
    const uint8 c = payload.bytes[i];
    // One character per byte, so character i of the text belongs to hex digits 2i and 2i+1.
    text += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '.';
  }
  return text;
}

}  // namespace

std::string utc_time(long long wall_ms) {
  const time_t seconds = static_cast<time_t>(wall_ms / 1000);
  struct tm utc;
  char text[32];
  // A time whose year does not fit struct tm falls back to the bare count of milliseconds.
  if (gmtime_r(&seconds, &utc) == nullptr ||
      strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc) == 0)
    return std::to_string(wall_ms) + "ms";
  // 1500 gives 1970-01-01T00:00:01.500Z.
  return printed("%s.%03dZ", text, static_cast<int>(wall_ms % 1000));
}

std::string record_line(const zamto_msg_s_type &record, long long wall_ms) {
  const Payload payload = payload_of(record);
  return utc_time(wall_ms) +
         printed(" id=%u src=%s dst=%s type=%s msg_size=%u payload_size=%u", record.msg_id,
                 module_label(record.src).c_str(), module_label(record.dst).c_str(),
                 type_label(record.msg_type).c_str(), record.msg_size, record.payload_size) +
         " payload=" + hex_of(payload) + " text=\"" + text_of(payload) + "\"";
}

std::string record_json(const zamto_msg_s_type &record, long long wall_ms) {
  const Payload payload = payload_of(record);
  return "{\"time\":\"" + utc_time(wall_ms) + "\"" +
         printed(",\"id\":%u,\"src\":\"%s\",\"src_id\":%u,\"dst\":\"%s\",\"dst_id\":%u", record.msg_id,
                 module_label(record.src).c_str(), record.src, module_label(record.dst).c_str(),
                 record.dst) +
         printed(",\"type\":\"%s\",\"type_id\":%d,\"msg_size\":%u,\"payload_size\":%u",
                 type_label(record.msg_type).c_str(), record.msg_type, record.msg_size,
                 record.payload_size) +
         ",\"payload_hex\":\"" + hex_of(payload) + "\",\"payload_text\":\"" + text_of(payload) +
         "\"}";
}

}  // namespace zamto_msg
