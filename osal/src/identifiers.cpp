// identifiers.cpp - the unknown-UUID test and MAC addresses as numbers and ranges.
#include <string.h>

#include "internal.h"

namespace {

constexpr uint8 kUnknownUuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Big-endian: byte 0 is the most significant of the 48 bits.
int64 mac_value(const uint8 *mac) {
  int64 value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | mac[i];
  return value;
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_uuid_is_unknown(const uint8 *uuid) {
  return memcmp(uuid, kUnknownUuid, sizeof(kUnknownUuid)) == 0 ? 1 : 0;
}

extern "C" ZAMTO_API int64 zamto_mac_addr_to_i64(const uint8 *mac) {
  return mac == nullptr ? 0 : mac_value(mac);
}

extern "C" ZAMTO_API int32 zamto_mac_addr_match_range(const uint8 *addr, const uint8 *base,
                                                      int32 count) {
  if (addr == nullptr || base == nullptr) return 0;
  // The length is a 16-bit quantity: 65536 wraps to an empty range.
  const uint16 length = static_cast<uint16>(count > 1 ? count : 1);
  const int64 a = mac_value(addr);
  const int64 b = mac_value(base);
  return (b <= a && a < b + length) ? 1 : 0;
}
