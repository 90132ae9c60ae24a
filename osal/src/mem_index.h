// mem_index.h - a private index beside the memory table, so that allocation and release cost
// the same with one live block or a thousand.
//
// The table in zamto_os_data stays the one truth (the leak report and the usage total read it);
// the index only answers the two questions the allocator asks of it, with the answers a scan
// from entry 0 would give: which is the lowest free entry, and which is the lowest entry in use
// that holds a given block. It allocates nothing: it lives inside the allocator, under the
// memory mutex, which guards every call.
//
// Threads on other CPUs allocate and release all the time (a message is allocated by its sender
// and its copy by the receiver), so every cache line touched here moves between CPUs. The layout
// keeps that to a minimum: the summary word shares a line with the first bitmap words, every
// slot lies within one line, and the index owns its lines outright.
#ifndef ZAMTO_OSAL_MEM_INDEX_H
#define ZAMTO_OSAL_MEM_INDEX_H

#include <stddef.h>
#include <stdint.h>

#include "address_hash.h"

namespace zamto {

template <int kEntries>
class alignas(64) MemIndex {  // 64: a cache line
 public:
  static constexpr int kNone = -1;

  // Every entry free, no block known: the state of a zero-filled table.
  constexpr MemIndex() noexcept
      : words_with_free_(all_words()), free_bits_(all_free()), slots_() {}

  void reset() noexcept { *this = MemIndex(); }

  // The lowest free entry, or kNone when every entry is in use.
  int lowest_free() const noexcept {
    if (words_with_free_ == 0) return kNone;
    const int w = __builtin_ctz(words_with_free_);
    return w * 64 + __builtin_ctzll(free_bits_[w]);
  }

  // The lowest entry in use at or above `from`, or kNone.
  int lowest_taken_from(int from) const noexcept {
    for (int w = from / 64; w < kWords; ++w) {
      uint64 taken = ~free_bits_[w] & in_range(w);
      if (w == from / 64) taken &= ~uint64{0} << (from % 64);
      if (taken != 0) return w * 64 + __builtin_ctzll(taken);
    }
    return kNone;
  }

  // Entry `entry` (free until now) holds `block` from here on.
  void take(int entry, const void *block) noexcept {
    free_bits_[entry / 64] &= ~(uint64{1} << (entry % 64));
    if (free_bits_[entry / 64] == 0) words_with_free_ &= ~(1u << (entry / 64));
    size_t s = home(key_of(block));
    while (slots_[s].entry_plus_one != 0) s = next(s);
    slots_[s] = Slot{key_of(block), static_cast<uint16>(entry + 1)};
  }

  // Frees and returns the lowest entry holding `block`, or kNone when no entry holds it.
  int release(const void *block) noexcept {
    const uintptr_t key = key_of(block);
    size_t found = kNoSlot;
    for (size_t s = home(key); slots_[s].entry_plus_one != 0; s = next(s)) {
      // A block should sit in one entry only; should it sit in more, the lowest one goes first.
      if (slots_[s].key == key &&
          (found == kNoSlot || slots_[s].entry_plus_one < slots_[found].entry_plus_one)) {
        found = s;
      }
    }
    if (found == kNoSlot) return kNone;
    const int entry = slots_[found].entry_plus_one - 1;
    free_bits_[entry / 64] |= uint64{1} << (entry % 64);
    words_with_free_ |= 1u << (entry / 64);
    erase_slot(found);
    return entry;
  }

 private:
  static constexpr int kWords = (kEntries + 63) / 64;
  static_assert(kWords <= 32, "one summary bit per word");
  // At most half full, so that probe runs stay short.
  static constexpr int kSlotBits = 11;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static_assert(kSlots >= 2 * kEntries && (kSlots & (kSlots - 1)) == 0, "");
  static_assert(kEntries < 0xffff, "entries are kept as 16-bit numbers");
  static constexpr size_t kNoSlot = kSlots;
  static constexpr size_t kLine = 64;

  struct Slot {
    uintptr_t key;
    uint16 entry_plus_one;  // 0: the slot is empty
  };

  struct FreeBits {
    uint64 words[kWords];
    constexpr uint64 &operator[](int i) noexcept { return words[i]; }
    constexpr const uint64 &operator[](int i) const noexcept { return words[i]; }
  };

  static constexpr FreeBits all_free() noexcept {
    FreeBits bits{};
    for (int i = 0; i < kEntries; ++i) bits.words[i / 64] |= uint64{1} << (i % 64);
    return bits;
  }

  // The bits of word w that stand for entries.
  static constexpr uint64 in_range(int w) noexcept {
    return (w + 1) * 64 <= kEntries ? ~uint64{0} : (uint64{1} << (kEntries % 64)) - 1;
  }

  static constexpr uint32 all_words() noexcept {
    return kWords == 32 ? 0xffffffffu : (1u << kWords) - 1;
  }

  static uintptr_t key_of(const void *block) noexcept {
    return reinterpret_cast<uintptr_t>(block);
  }

  static size_t home(uintptr_t key) noexcept { return address_hash(key, kSlotBits); }

  static size_t next(size_t s) noexcept { return (s + 1) & (kSlots - 1); }

  // Linear probing without tombstones: pull later members of the run back over the hole, so
  // that every key stays reachable from its home slot.
  void erase_slot(size_t hole) noexcept {
    for (size_t s = next(hole); slots_[s].entry_plus_one != 0; s = next(s)) {
      const size_t h = home(slots_[s].key);
      const bool stays = hole <= s ? (hole < h && h <= s) : (hole < h || h <= s);
      if (stays) continue;
      slots_[hole] = slots_[s];
      hole = s;
    }
    slots_[hole] = Slot{0, 0};
  }

  uint32 words_with_free_;  // bit w: word w has a free entry
  FreeBits free_bits_;        // bit i of word w: entry 64 * w + i is free
  alignas(kLine) Slot slots_[kSlots];

  static_assert(kLine % sizeof(Slot) == 0, "no slot straddles two lines");
};

// The allocator's two questions, answered from the table itself while few blocks are live (a
// scan of the first entries then costs less than the index's upkeep) and from a MemIndex once
// kIndexFrom blocks are. The index is built from the table when the count gets there and dropped
// only when it has fallen below kIndexUntil with every entry in use below kIndexFrom, so that a
// count hovering at the threshold does not rebuild it each time, and so that a scan never needs
// to look past entry kIndexFrom - 1. Guarded by the memory mutex, like the table.
template <int kEntries, int kIndexFrom, int kIndexUntil>
class MemLookup {
  static_assert(0 < kIndexUntil && kIndexUntil < kIndexFrom && kIndexFrom <= kEntries, "");

 public:
  static constexpr int kNone = MemIndex<kEntries>::kNone;

  // Every entry free: the state of a zero-filled table.
  void reset() noexcept {
    live_ = 0;
    indexed_ = false;
  }

  // The lowest entry of `table` whose in_use is 0, or kNone.
  template <typename Table>
  int lowest_free(const Table &table) const noexcept {
    if (indexed_) return index_.lowest_free();
    for (int i = 0; i < kIndexFrom; ++i)
      if (table[i].in_use == 0) return i;
    return kNone;  // not reached: fewer than kIndexFrom are in use, all of them below it
  }

  // Entry `entry` of `table`, free until now, has just been given `block`.
  template <typename Table>
  void take(const Table &table, int entry, const void *block) noexcept {
    ++live_;
    if (indexed_) {
      index_.take(entry, block);
    } else if (live_ == kIndexFrom) {
      index_.reset();
      for (int i = 0; i < kIndexFrom; ++i)
        if (table[i].in_use == 1) index_.take(i, table[i].addr);
      indexed_ = true;
    }
  }

  // The lowest entry of `table` in use with `block`, forgotten here (the caller clears it in
  // the table); kNone when there is none.
  template <typename Table>
  int release(const Table &table, const void *block) noexcept {
    if (indexed_) {
      const int entry = index_.release(block);
      if (entry == kNone) return kNone;
      if (--live_ < kIndexUntil && index_.lowest_taken_from(kIndexFrom) == kNone)
        indexed_ = false;
      return entry;
    }
    for (int i = 0; i < kIndexFrom; ++i) {
      if (table[i].addr == block && table[i].in_use == 1) {
        --live_;
        return i;
      }
    }
    return kNone;
  }

  bool indexed() const noexcept { return indexed_; }

 private:
  int live_ = 0;
  bool indexed_ = false;
  MemIndex<kEntries> index_;
};

}  // namespace zamto

#endif  // ZAMTO_OSAL_MEM_INDEX_H
