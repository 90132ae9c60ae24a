// plain_mem_table.h - a memory table that answers the tracked pair's two questions the plain way,
// for the floor that looks its entries up: a bitmap of free entries (and a word telling which of
// its words have one) gives the lowest free entry, and an open-addressed hash from a block's
// address to its entry gives the entry that holds it. Nothing else: no scan while few blocks are
// live, no shortcut for the block taken last, and a block held twice (handed to plain free() and
// given out again) is not looked for, since the benchmark never makes one. The caller holds the
// memory mutex around every call.
#ifndef ZAMTO_BENCH_PLAIN_MEM_TABLE_H
#define ZAMTO_BENCH_PLAIN_MEM_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "zamto_os_api.h"

template <int kEntries>
class alignas(64) PlainMemTable {  // 64: a cache line
 public:
  // Every entry free, no block known; constant-initialised, so ready before any constructor runs.
  constexpr PlainMemTable() noexcept : words_with_free_(all_words()), free_(all_free()) {}

  // Enters `block` in the lowest free entry; false when every entry is in use.
  bool take(void *block, const char *file, uint32 line, uint32 size) noexcept {
    if (words_with_free_ == 0) return false;
    const int w = __builtin_ctz(words_with_free_);
    const int entry = w * 64 + __builtin_ctzll(free_[w]);
    free_[w] &= free_[w] - 1;
    if (free_[w] == 0) words_with_free_ &= ~(1u << w);
    entries_[entry] = zamto_mem_entry_s_type{block, file, line, size, 1};
    put_in_slot(entry);
    return true;
  }

  // Frees the entry that holds `block`; false when none does.
  bool release(const void *block) noexcept {
    for (size_t s = home(block); slots_[s] != 0; s = next(s)) {
      const int entry = slots_[s] - 1;
      if (entries_[entry].addr != block) continue;
      entries_[entry].addr = nullptr;
      entries_[entry].in_use = 0;
      free_[entry / 64] |= uint64{1} << (entry % 64);
      words_with_free_ |= 1u << (entry / 64);
      empty_slot(s);
      return true;
    }
    return false;
  }

 private:
  static constexpr int kWords = (kEntries + 63) / 64;
  static_assert(kWords <= 32, "one bit of words_with_free_ per word");
  // A quarter full at most, so that a probe seldom goes past its first slot.
  static constexpr int kSlotBits = 12;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static_assert(kSlots >= 4 * kEntries && kEntries < 0xffff, "");

  static constexpr uint32 all_words() noexcept {
    return kWords == 32 ? 0xffffffffu : (1u << kWords) - 1;
  }

  struct FreeWords {
    uint64 words[kWords];
    constexpr uint64 &operator[](int i) noexcept { return words[i]; }
  };

  static constexpr FreeWords all_free() noexcept {
    FreeWords bits{};
    for (int i = 0; i < kEntries; ++i) bits.words[i / 64] |= uint64{1} << (i % 64);
    return bits;
  }

  // Fibonacci hashing of the address without its low bits, which heap alignment leaves zero.
  static size_t home(const void *block) noexcept {
    const uint64 address = reinterpret_cast<uintptr_t>(block) >> 4;
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }

  static size_t next(size_t s) noexcept { return (s + 1) & (kSlots - 1); }

  void put_in_slot(int entry) noexcept {
    size_t s = home(entries_[entry].addr);
    while (slots_[s] != 0) s = next(s);
    slots_[s] = static_cast<uint16>(entry + 1);
  }

  // Empties slot s, then puts every later slot of its run in again, so that each stays
  // reachable from its home.
  void empty_slot(size_t s) noexcept {
    slots_[s] = 0;
    for (s = next(s); slots_[s] != 0; s = next(s)) {
      const int entry = slots_[s] - 1;
      slots_[s] = 0;
      put_in_slot(entry);
    }
  }

  uint32 words_with_free_;  // bit w: word w of free_ has a free entry
  FreeWords free_;          // bit i of word w: entry 64 * w + i is free
  zamto_mem_entry_s_type entries_[kEntries] = {};
  uint16 slots_[kSlots] = {};  // entry + 1 of a block whose home is here or before; 0: empty
};

#endif  // ZAMTO_BENCH_PLAIN_MEM_TABLE_H
