// little_endian.h - fixed-width fields written and read little-endian, whatever the host.
#ifndef ZAMTO_MSG_LITTLE_ENDIAN_H
#define ZAMTO_MSG_LITTLE_ENDIAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zamto_msg {

inline void put_le(std::string *out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

inline uint64_t get_le(const unsigned char *in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_LITTLE_ENDIAN_H
