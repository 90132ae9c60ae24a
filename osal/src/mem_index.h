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
// keeps that to a minimum: the summary word shares a line with the first bitmap words, a slot
// keeps only an entry number and a hash (the address it checks is the table entry's, a line the
// allocator writes anyway), so a probe run seldom leaves its line, and the index owns its lines
// outright.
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
      : words_with_free_(all_words()),
        duplicates_(0),
        newest_(kNone),
        free_bits_(all_free()),
        slots_() {}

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

  // Entry `entry` of `table` (free until now) holds `block` from here on.
  template <typename Table>
  void take(const Table &table, int entry, const void *block) noexcept {
    mark_taken(static_cast<unsigned>(entry));
    if (newest_ != kNone) {
      add_slot(table, newest_, table[newest_].addr);
      newest_ = kNone;
    }
    // Most blocks go back before the next one is taken (a message is sent, then released): the
    // newest block waits outside the slots, unless another slot may hold it. No slot does when
    // its home is empty, since every slot holding it lies between its home and the next empty
    // slot; and any later take puts it in the slots first.
    if (slots_[home(hash_of(block))].entry_plus_one == 0) {
      newest_ = entry;
      return;
    }
    add_slot(table, entry, block);
  }

  // Frees and returns the lowest entry of `table` holding `block`, or kNone when no entry does.
  template <typename Table>
  int release(const Table &table, const void *block) noexcept {
    if (newest_ != kNone && table[newest_].addr == block) {
      const int entry = newest_;
      newest_ = kNone;
      mark_free(static_cast<unsigned>(entry));
      return entry;
    }
    const uint16 hash = hash_of(block);
    size_t s = home(hash);
    while (slots_[s].entry_plus_one != 0 && !holds(table, slots_[s], hash, block)) s = next(s);
    if (slots_[s].entry_plus_one == 0) return kNone;
    if (duplicates_ != 0) s = lowest_holding(table, s, hash, block);
    const unsigned bit = slots_[s].entry_plus_one - 1u;
    mark_free(bit);
    erase_slot(s);
    return static_cast<int>(bit);
  }

 private:
  static constexpr int kWords = (kEntries + 63) / 64;
  static_assert(kWords <= 32, "one summary bit per word");
  // At most a quarter full, so that probe runs stay short; a slot is 4 bytes, so a run of them
  // usually lies within one cache line.
  static constexpr int kSlotBits = 12;
  static constexpr int kHashBits = 16;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static_assert(kSlots >= 4 * kEntries && kSlotBits <= kHashBits, "");
  static_assert(kEntries < 0xffff, "entries are kept as 16-bit numbers");
  static constexpr size_t kLine = 64;

  // The entry and the block's hash, whose top bits are its home slot; the block's address itself
  // is the table's, so a slot holds `block` when the hashes agree and so does the table.
  struct Slot {
    uint16 entry_plus_one = 0;  // 0: the slot is empty
    uint16 hash = 0;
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

  static uint16 hash_of(const void *block) noexcept {
    return static_cast<uint16>(address_hash(reinterpret_cast<uintptr_t>(block), kHashBits));
  }

  static size_t home(uint16 hash) noexcept { return hash >> (kHashBits - kSlotBits); }

  static size_t next(size_t s) noexcept { return (s + 1) & (kSlots - 1); }

  template <typename Table>
  static bool holds(const Table &table, Slot slot, uint16 hash, const void *block) noexcept {
    return slot.hash == hash && table[slot.entry_plus_one - 1].addr == block;
  }

  void mark_taken(unsigned entry) noexcept {
    free_bits_[entry / 64] &= ~(uint64{1} << (entry % 64));
    if (free_bits_[entry / 64] == 0) words_with_free_ &= ~(1u << (entry / 64));
  }

  void mark_free(unsigned entry) noexcept {
    free_bits_[entry / 64] |= uint64{1} << (entry % 64);
    words_with_free_ |= 1u << (entry / 64);
  }

  // Puts entry `entry`, holding `block`, in a slot of its own.
  template <typename Table>
  void add_slot(const Table &table, int entry, const void *block) noexcept {
    const uint16 hash = hash_of(block);
    size_t s = home(hash);
    // Every slot holding the same block lies between its home and the first empty slot.
    bool held = false;
    for (; slots_[s].entry_plus_one != 0; s = next(s))
      held = held || holds(table, slots_[s], hash, block);
    if (held) ++duplicates_;
    slots_[s] = Slot{static_cast<uint16>(entry + 1), hash};
  }

  // Only a block handed to plain free() and given out again sits in two entries: of the slots
  // holding it from `first` on, the one with the lowest entry, and one fewer duplicate.
  template <typename Table>
  __attribute__((noinline)) size_t lowest_holding(const Table &table, size_t first, uint16 hash,
                                                  const void *block) noexcept {
    size_t lowest = first;
    int held = 0;
    for (size_t s = first; slots_[s].entry_plus_one != 0; s = next(s)) {
      if (!holds(table, slots_[s], hash, block)) continue;
      ++held;
      if (slots_[s].entry_plus_one < slots_[lowest].entry_plus_one) lowest = s;
    }
    if (held > 1) --duplicates_;
    return lowest;
  }

  // Linear probing without tombstones: pull later members of the run back over the hole, so
  // that every block stays reachable from its home slot.
  void erase_slot(size_t hole) noexcept {
    for (size_t s = next(hole); slots_[s].entry_plus_one != 0; s = next(s)) {
      const size_t h = home(slots_[s].hash);
      const bool stays = hole <= s ? (hole < h && h <= s) : (hole < h || h <= s);
      if (stays) continue;
      slots_[hole] = slots_[s];
      hole = s;
    }
    slots_[hole] = Slot{0, 0};
  }

  uint32 words_with_free_;  // bit w: word w has a free entry
  uint32 duplicates_;       // for each block held in n > 1 slots, n - 1
  int newest_;              // the entry taken last, when it is in no slot; else kNone
  FreeBits free_bits_;      // bit i of word w: entry 64 * w + i is free
  alignas(kLine) Slot slots_[kSlots];
};

// The allocator's two questions, answered from the table itself while few blocks are live (a
// scan of the first entries then costs less than the index's upkeep) and from a MemIndex once
// kIndexFrom blocks are. The index is built from the table when the count gets there and dropped
// only when it has fallen below kIndexUntil with every entry in use below kIndexFrom - 1, so that
// a count hovering at the threshold does not rebuild it each time, so that a scan never needs to
// look past entry kIndexFrom - 1, and so that taking that entry again means the threshold is
// reached. Guarded by the memory mutex, like the table.
template <int kEntries, int kIndexFrom, int kIndexUntil>
class MemLookup {
  static_assert(0 < kIndexUntil && kIndexUntil < kIndexFrom && kIndexFrom <= kEntries, "");

 public:
  static constexpr int kNone = MemIndex<kEntries>::kNone;

  // Every entry free: the state of a zero-filled table.
  void reset() noexcept { indexed_ = false; }

  // The lowest entry of `table` whose in_use is 0, or kNone.
  template <typename Table>
  int lowest_free(const Table &table) const noexcept {
    if (indexed_) return index_.lowest_free();
    for (int i = 0; i < kIndexFrom; ++i)
      if (table[i].in_use == 0) return i;
    return kNone;  // not reached: the index is built once the first kIndexFrom are in use
  }

  // Entry `entry` of `table`, free until now, has just been given `block`.
  template <typename Table>
  void take(const Table &table, int entry, const void *block) noexcept {
    if (indexed_) {
      ++live_;
      index_.take(table, entry, block);
    } else if (entry == kIndexFrom - 1) {
      // Without the index every entry in use lies below kIndexFrom, and the lowest free one was
      // the last of them: all kIndexFrom are in use now.
      build_index(table);
    }
  }

  // The lowest entry of `table` in use with `block`, forgotten here (the caller clears it in
  // the table); kNone when there is none.
  template <typename Table>
  int release(const Table &table, const void *block) noexcept {
    if (indexed_) {
      const int entry = index_.release(table, block);
      if (entry == kNone) return kNone;
      if (--live_ < kIndexUntil && index_.lowest_taken_from(kIndexFrom - 1) == kNone)
        indexed_ = false;
      return entry;
    }
    for (int i = 0; i < kIndexFrom; ++i)
      if (table[i].addr == block && table[i].in_use == 1) return i;
    return kNone;
  }

  bool indexed() const noexcept { return indexed_; }

 private:
  template <typename Table>
  __attribute__((noinline)) void build_index(const Table &table) noexcept {
    index_.reset();
    for (int i = 0; i < kIndexFrom; ++i) index_.take(table, i, table[i].addr);
    live_ = kIndexFrom;
    indexed_ = true;
  }

  int live_ = 0;  // counted only while indexed
  bool indexed_ = false;
  MemIndex<kEntries> index_;
};

}  // namespace zamto

#endif  // ZAMTO_OSAL_MEM_INDEX_H
