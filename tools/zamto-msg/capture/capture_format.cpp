#include "capture_format.h"

#include "little_endian.h"

namespace zamto_msg {

std::string encode_packet(const PseudoHeader &h, const unsigned char *record) {
  std::string out;
  out.reserve(kPseudoHeaderSize + h.record_size);
  put_le(&out, kCaptureVersion, 2);
  put_le(&out, h.kind, 2);
  put_le(&out, h.reason, 2);
  put_le(&out, kPseudoHeaderSize, 2);
  put_le(&out, static_cast<uint32_t>(h.pid), 4);
  put_le(&out, static_cast<uint32_t>(h.tid), 4);
  put_le(&out, h.module, 4);
  put_le(&out, h.queue, 4);
  put_le(&out, static_cast<uint32_t>(h.result), 4);
  put_le(&out, static_cast<uint32_t>(h.error), 4);
  put_le(&out, h.handle, 8);
  put_le(&out, static_cast<uint64_t>(h.value), 8);
  put_le(&out, h.record_size, 4);
  put_le(&out, 0, 4);
  if (h.record_size > 0) out.append(reinterpret_cast<const char *>(record), h.record_size);
  return out;
}

bool decode_packet(const unsigned char *p, size_t size, PseudoHeader *h, std::string *error) {
  if (size < kPseudoHeaderSize) {
    *error = "packet of " + std::to_string(size) + " bytes, shorter than its pseudo-header";
    return false;
  }
  if (get_le(p, 2) != kCaptureVersion || get_le(p + 6, 2) != kPseudoHeaderSize) {
    *error = "pseudo-header of another version";
    return false;
  }
  h->kind = static_cast<uint16_t>(get_le(p + 2, 2));
  h->reason = static_cast<uint16_t>(get_le(p + 4, 2));
  h->pid = static_cast<int32_t>(get_le(p + 8, 4));
  h->tid = static_cast<int32_t>(get_le(p + 12, 4));
  h->module = static_cast<uint32_t>(get_le(p + 16, 4));
  h->queue = static_cast<uint32_t>(get_le(p + 20, 4));
  h->result = static_cast<int32_t>(get_le(p + 24, 4));
  h->error = static_cast<int32_t>(get_le(p + 28, 4));
  h->handle = get_le(p + 32, 8);
  h->value = static_cast<int64_t>(get_le(p + 40, 8));
  h->record_size = static_cast<uint32_t>(get_le(p + 48, 4));
  if (h->record_size != size - kPseudoHeaderSize) {
    *error = "record size " + std::to_string(h->record_size) + " where " +
             std::to_string(size - kPseudoHeaderSize) + " bytes follow";
    return false;
  }
  return true;
}

}  // namespace zamto_msg
