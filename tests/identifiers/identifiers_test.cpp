// The unknown-UUID test and the MAC-address helpers.
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "zamto_os_api.h"

namespace {

// Pins down the byte order and the bounds of the identifier helpers. One test flips bits in the
// single UUID that counts as unknown; the others turn six MAC bytes into a 64-bit number and ask
// whether an address lies in a run that starts at a base. No test starts the library or shares
// state with another, so they can run in any order.
TEST(Uuid, OnlyTheUnknownUuidMatches) {
  const uint8 unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(zamto_uuid_is_unknown(unknown), 1);
  const uint8 zeros[16] = {};
  EXPECT_EQ(zamto_uuid_is_unknown(zeros), 0);
  // Flipping the lowest bit of one byte at a time shows that all 16 count: byte 8 goes from 0xC0
  // to 0xC1, byte 0 from 0 to 1, and neither may match.
  for (int i = 0; i < 16; ++i) {
    uint8 changed[16];
    memcpy(changed, unknown, 16);
    changed[i] ^= 0x01;
    EXPECT_EQ(zamto_uuid_is_unknown(changed), 0) << "byte " << i;
  }
  // Byte-swapped forms of the same UUID are other values.
  const uint8 swapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x46, 0, 0, 0, 0, 0, 0, 0xC0};
  EXPECT_EQ(zamto_uuid_is_unknown(swapped), 0);
}

TEST(MacAddr, ConvertsBigEndian) {
  const uint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(zamto_mac_addr_to_i64(mac), 0x001122334455LL);
  const uint8 top[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  // Six bytes fill just 48 of the 64 bits, so a leading 0xFF does not reach the sign bit.
  EXPECT_EQ(zamto_mac_addr_to_i64(top), 0xFFFFFFFFFFFELL) << "never negative";
  const uint8 zero[6] = {};
  EXPECT_EQ(zamto_mac_addr_to_i64(zero), 0);
  EXPECT_EQ(zamto_mac_addr_to_i64(nullptr), 0);
}

struct RangeCase {
  uint8 base_last[2];  // the base's last two bytes after 00:11:22:33
  int32 count;
  uint8 addr_last[2];  // the address's last two bytes after 00:11:22:33
  int32 match;
};

TEST(MacAddr, RangeIsHalfOpenWithASixteenBitLength) {
  // Counts below 1 still match the base, while larger ones are cut to their low 16 bits. INT32_MIN
  // and 65536 both end in 16 zero bits, yet the first matches the base and the second matches
  // nothing, so the lower bound has to be applied before the cut; 65537 becomes 1.
  const RangeCase cases[] = {
      {{0x44, 0x55}, 4, {0x44, 0x54}, 0},        {{0x44, 0x55}, 4, {0x44, 0x55}, 1},
      {{0x44, 0x55}, 4, {0x44, 0x58}, 1},        {{0x44, 0x55}, 4, {0x44, 0x59}, 0},
      {{0x44, 0x55}, 0, {0x44, 0x55}, 1},        {{0x44, 0x55}, 0, {0x44, 0x56}, 0},
      {{0x44, 0x55}, 1, {0x44, 0x55}, 1},        {{0x44, 0x55}, 1, {0x44, 0x56}, 0},
      {{0x44, 0x55}, -7, {0x44, 0x55}, 1},       {{0x44, 0x55}, -7, {0x44, 0x54}, 0},
      {{0x44, 0x55}, INT32_MIN, {0x44, 0x55}, 1}, {{0x44, 0x55}, 65536, {0x44, 0x55}, 0},
      {{0x44, 0x55}, 65537, {0x44, 0x55}, 1},    {{0x44, 0x55}, 65537, {0x44, 0x56}, 0},
      // Carries run into the higher bytes.
      {{0x44, 0xFE}, 4, {0x44, 0xFE}, 1},        {{0x44, 0xFE}, 4, {0x44, 0xFF}, 1},
      {{0x44, 0xFE}, 4, {0x45, 0x00}, 1},        {{0x44, 0xFE}, 4, {0x45, 0x01}, 1},
      {{0x44, 0xFE}, 4, {0x45, 0x02}, 0},        {{0x44, 0xFE}, 4, {0x44, 0xFD}, 0},
  };
  for (const auto &c : cases) {
    const uint8 base[6] = {0x00, 0x11, 0x22, 0x33, c.base_last[0], c.base_last[1]};
    const uint8 addr[6] = {0x00, 0x11, 0x22, 0x33, c.addr_last[0], c.addr_last[1]};
    EXPECT_EQ(zamto_mac_addr_match_range(addr, base, c.count), c.match)
        << std::hex << int(c.base_last[1]) << " count " << std::dec << c.count << " addr "
        << std::hex << int(c.addr_last[0]) << ":" << int(c.addr_last[1]);
  }
}

TEST(MacAddr, RangeAcrossTheHighBytesAndNullArguments) {
  const uint8 base[6] = {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF};
  const uint8 next[6] = {0x00, 0x11, 0x23, 0x00, 0x00, 0x00};
  EXPECT_EQ(zamto_mac_addr_match_range(next, base, 2), 1);
  // The longest range, 65535 addresses, ends across byte 3.
  const uint8 low[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const uint8 last_in[6] = {0x00, 0x11, 0x22, 0x34, 0x44, 0x53};
  const uint8 first_out[6] = {0x00, 0x11, 0x22, 0x34, 0x44, 0x54};
  // 0x334455 + 65535 = 0x344454, the first address outside; the one before it is the last inside.
  EXPECT_EQ(zamto_mac_addr_match_range(last_in, low, 65535), 1);
  EXPECT_EQ(zamto_mac_addr_match_range(first_out, low, 65535), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(nullptr, base, 2), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(base, nullptr, 2), 0);
  EXPECT_EQ(zamto_mac_addr_match_range(nullptr, nullptr, 2), 0);
}

}  // namespace
