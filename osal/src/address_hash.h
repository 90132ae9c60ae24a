// address_hash.h - the hash from a heap address to a table slot, shared by the private indexes
// beside the memory table and the pending-timer list.
#ifndef ZAMTO_OSAL_ADDRESS_HASH_H
#define ZAMTO_OSAL_ADDRESS_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "zamto_os_api.h"

namespace zamto {

// A number below 2^bits (1 <= bits <= 63) for `address`. Heap blocks are 16-byte aligned: drop
// the low bits, then spread the rest and keep the top ones, which the multiplication mixes best.
inline size_t address_hash(uintptr_t address, int bits) noexcept {
  const uint64 mixed = static_cast<uint64>(address >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> (64 - bits));
}

}  // namespace zamto

#endif  // ZAMTO_OSAL_ADDRESS_HASH_H
