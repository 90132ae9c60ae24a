// timer_index.h - a private index beside the pending-timer list, so that a start finds its
// place in logarithmic time and a cancel finds and unlinks its node in constant time however
// many timers are pending.
//
// The list in zamto_os_data stays the one truth and keeps its exact order (expiry, then start
// order). The index holds one entry per pending node, in the list's order: a skip list keyed by
// expiry, linked both ways, and a hash from node address to entry, so that a cancel can tell a
// pending handle from any other address without reading it. Below a few dozen pending timers a
// walk is cheaper than the upkeep, so the index is only built for longer lists and dropped when
// they shrink again. Its entries come from the platform heap, never the tracked allocator (the
// leak report and usage total do not see them); when the heap refuses one the index is dropped
// and the list walked, as it would be without it, until it can be built again. Every call is
// made with the timer mutex held.
#ifndef ZAMTO_OSAL_TIMER_INDEX_H
#define ZAMTO_OSAL_TIMER_INDEX_H

#include <stddef.h>
#include <stdint.h>

#include "zamto_os_api.h"

namespace zamto {

// True when a lies strictly before b: the order of the pending list.
inline bool timespec_before(const struct timespec &a, const struct timespec &b) noexcept {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

class TimerIndex {
 public:
  static constexpr int kMaxLevel = 16;  // a quarter of the entries reach each next level

  // One pending node, in a heap block of its own. Its links follow it in the same block: one
  // forward link per level, then one backward link per level, so that a cancel unlinks its
  // entry without searching for what stands before it. Here rather than in timer_index.cpp so
  // that a test which recognises the index's blocks by their size is built against the real
  // layout.
  struct Entry {
    struct timespec expiry;  // the node's, copied so that a search reads no node
    zamto_timer_s_type *node;
    Entry *hash_next;
    int level;

    Entry *&next(int i) noexcept { return links()[i]; }
    Entry *next(int i) const noexcept { return links()[i]; }
    Entry *&prev(int i) noexcept { return links()[level + i]; }

   private:
    Entry **links() noexcept { return reinterpret_cast<Entry **>(this + 1); }
    Entry *const *links() const noexcept { return reinterpret_cast<Entry *const *>(this + 1); }
  };

  // Nothing indexed: the state of an empty list. No destructor, so that it outlives the exit
  // handlers while the timer thread still runs.
  constexpr TimerIndex() noexcept = default;

  // Forgets every entry; the caller empties the list alongside.
  void reset() noexcept;

  // Links node into the list at `head` after every pending timer that expires no later than it;
  // true when node became the head.
  bool insert(zamto_timer_s_type *&head, zamto_timer_s_type *node) noexcept;

  // Unlinks `handle` when it is pending; false (and nothing read through it) when it is not.
  bool remove(zamto_timer_s_type *&head, const zamto_timer_s_type *handle) noexcept;

  // Unlinks and returns the head of a list that is not empty.
  zamto_timer_s_type *pop_head(zamto_timer_s_type *&head) noexcept;

 private:
  static constexpr size_t kBuildAt = 32;     // pending timers from which the index is kept
  static constexpr size_t kDropBelow = 8;    // and below which it is dropped again
  static constexpr int kMinBucketBits = 6;
  static constexpr int kMaxSpares = 32;      // entries kept for reuse, of every level together

  bool built() const noexcept { return buckets_ != nullptr; }
  void build(zamto_timer_s_type *head) noexcept;
  void drop() noexcept;
  void forget_one() noexcept;
  Entry *new_entry(const zamto_timer_s_type *node) noexcept;
  void retire(Entry *e) noexcept;
  int random_level() noexcept;
  void find_before(const struct timespec &expiry, int levels, Entry **before) const noexcept;
  // before[i] for every level of e: the entry after which e goes at level i, or null for none.
  void link(Entry *e, Entry *const *before) noexcept;
  void unlink(Entry *e) noexcept;
  size_t bucket_of(const zamto_timer_s_type *node) const noexcept;
  void hash_add(Entry *e) noexcept;
  Entry *hash_take(const zamto_timer_s_type *node) noexcept;
  void grow_buckets() noexcept;

  size_t pending_ = 0;          // nodes in the list, indexed or not
  size_t build_at_ = kBuildAt;  // raised after the heap refused a build
  Entry *first_[kMaxLevel] = {};
  Entry *last_[kMaxLevel] = {};  // a start after every pending timer needs no search
  Entry *spares_[kMaxLevel] = {};  // unlinked entries by level, chained through hash_next
  int spare_count_ = 0;
  int levels_ = 0;              // levels with at least one entry
  Entry **buckets_ = nullptr;   // null while the index is not built
  int bucket_bits_ = 0;
  uint64 random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace zamto

#endif  // ZAMTO_OSAL_TIMER_INDEX_H
