// timer_index.cpp - the skip list and node hash beside the pending-timer list.
#include "timer_index.h"

#include <stdlib.h>
#include <time.h>

#include "address_hash.h"

namespace zamto {

namespace {

using Entry = TimerIndex::Entry;

// The list's own rule without the index: after every node that expires no later than node.
bool walk_insert(zamto_timer_s_type *&head, zamto_timer_s_type *node) {
  zamto_timer_s_type **link = &head;
  while (*link != nullptr && !timespec_before(node->expiry, (*link)->expiry)) link = &(*link)->next;
  node->next = *link;
  *link = node;
  return link == &head;
}

bool walk_remove(zamto_timer_s_type *&head, const zamto_timer_s_type *handle) {
  for (zamto_timer_s_type **link = &head; *link != nullptr; link = &(*link)->next) {
    if (*link != handle) continue;
    *link = handle->next;
    return true;
  }
  return false;
}

}  // namespace

// before[i] for every level i below `levels`: the last entry at level i that expires no later
// than `expiry`, or null for none.
void TimerIndex::find_before(const struct timespec &expiry, int levels,
                             Entry **before) const noexcept {
  Entry *at = nullptr;
  for (int i = levels_ - 1; i >= 0; --i) {
    Entry *next = at != nullptr ? at->next(i) : first_[i];
    while (next != nullptr && !timespec_before(expiry, next->expiry)) {
      at = next;
      next = next->next(i);
    }
    if (i < levels) before[i] = at;
  }
  for (int i = levels_; i < levels; ++i) before[i] = nullptr;
}

void TimerIndex::reset() noexcept {
  drop();
  pending_ = 0;
  build_at_ = kBuildAt;
}

bool TimerIndex::insert(zamto_timer_s_type *&head, zamto_timer_s_type *node) noexcept {
  ++pending_;
  if (!built() && pending_ >= build_at_) build(head);
  if (!built()) return walk_insert(head, node);

  Entry *e = new_entry(node);
  if (e == nullptr) {
    // The heap refused: walk from here on, and try again once the list has doubled.
    drop();
    build_at_ = pending_ * 2;
    return walk_insert(head, node);
  }
  // A new head has nothing before it at any level, and a new last timer everything: no search
  // needed for either. Otherwise it goes after every entry of the same expiry: it was started
  // last.
  Entry *before[kMaxLevel];
  const bool new_head = head == nullptr || timespec_before(node->expiry, head->expiry);
  if (new_head) {
    for (int i = 0; i < e->level; ++i) before[i] = nullptr;
  } else if (!timespec_before(node->expiry, last_[0]->expiry)) {
    for (int i = 0; i < e->level; ++i) before[i] = last_[i];
  } else {
    find_before(node->expiry, e->level, before);
  }
  zamto_timer_s_type *prev = before[0] != nullptr ? before[0]->node : nullptr;
  zamto_timer_s_type *&next_of_prev = prev != nullptr ? prev->next : head;
  node->next = next_of_prev;
  next_of_prev = node;
  link(e, before);
  hash_add(e);
  if (pending_ > (size_t{1} << bucket_bits_)) grow_buckets();
  return prev == nullptr;
}

bool TimerIndex::remove(zamto_timer_s_type *&head, const zamto_timer_s_type *handle) noexcept {
  if (handle == head && head != nullptr) {
    (void)pop_head(head);
    return true;
  }
  if (!built()) {
    if (!walk_remove(head, handle)) return false;
    forget_one();
    return true;
  }
  Entry *e = hash_take(handle);
  if (e == nullptr) return false;
  zamto_timer_s_type *&next_of_prev = e->prev(0) != nullptr ? e->prev(0)->node->next : head;
  next_of_prev = handle->next;
  unlink(e);
  retire(e);
  forget_one();
  return true;
}

zamto_timer_s_type *TimerIndex::pop_head(zamto_timer_s_type *&head) noexcept {
  zamto_timer_s_type *node = head;
  head = node->next;
  if (built()) {
    Entry *e = hash_take(node);
    unlink(e);
    retire(e);
  }
  forget_one();
  return node;
}

void TimerIndex::forget_one() noexcept {
  --pending_;
  if (pending_ >= kDropBelow) return;
  // Short again: walks are cheaper, and a refusal of the heap is forgotten.
  if (built()) drop();
  build_at_ = kBuildAt;
}

// Indexes the whole list in one pass: it is already in order, so every entry goes at the end.
void TimerIndex::build(zamto_timer_s_type *head) noexcept {
  int bits = kMinBucketBits;
  while ((size_t{1} << bits) < pending_ * 2) ++bits;
  buckets_ = static_cast<Entry **>(calloc(size_t{1} << bits, sizeof(Entry *)));
  if (buckets_ == nullptr) {
    build_at_ = pending_ * 2;
    return;
  }
  bucket_bits_ = bits;
  for (zamto_timer_s_type *node = head; node != nullptr; node = node->next) {
    Entry *e = new_entry(node);
    if (e == nullptr) {
      drop();
      build_at_ = pending_ * 2;
      return;
    }
    link(e, last_);
    hash_add(e);
  }
}

void TimerIndex::drop() noexcept {
  for (Entry *e = first_[0]; e != nullptr;) {
    Entry *next = e->next(0);
    free(e);
    e = next;
  }
  for (Entry *&first : first_) first = nullptr;
  for (Entry *&last : last_) last = nullptr;
  for (Entry *&spare : spares_) {
    while (spare != nullptr) {
      Entry *next = spare->hash_next;
      free(spare);
      spare = next;
    }
  }
  spare_count_ = 0;
  levels_ = 0;
  free(buckets_);
  buckets_ = nullptr;
  bucket_bits_ = 0;
}

TimerIndex::Entry *TimerIndex::new_entry(const zamto_timer_s_type *node) noexcept {
  const int level = random_level();
  Entry *e = spares_[level - 1];
  if (e != nullptr) {
    spares_[level - 1] = e->hash_next;
    --spare_count_;
  } else {
    e = static_cast<Entry *>(malloc(sizeof(Entry) + 2 * sizeof(Entry *) * level));
    if (e == nullptr) return nullptr;
  }
  e->expiry = node->expiry;
  e->node = const_cast<zamto_timer_s_type *>(node);
  e->hash_next = nullptr;
  e->level = level;
  return e;  // link() sets the links
}

// A start soon after a cancel (a timer restarted) takes the spare instead of the heap.
void TimerIndex::retire(Entry *e) noexcept {
  if (spare_count_ == kMaxSpares) {
    free(e);
    return;
  }
  e->hash_next = spares_[e->level - 1];
  spares_[e->level - 1] = e;
  ++spare_count_;
}

int TimerIndex::random_level() noexcept {
  // xorshift64: plenty for spreading levels, and no state outside the timer mutex.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  uint64 bits = random_;
  int level = 1;
  while ((bits & 3) == 0 && level < kMaxLevel) {
    ++level;
    bits >>= 2;
  }
  return level;
}

void TimerIndex::link(Entry *e, Entry *const *before) noexcept {
  for (int i = 0; i < e->level; ++i) {
    Entry *&slot = before[i] != nullptr ? before[i]->next(i) : first_[i];
    e->next(i) = slot;
    e->prev(i) = before[i];
    (slot != nullptr ? slot->prev(i) : last_[i]) = e;
    slot = e;
  }
  if (e->level > levels_) levels_ = e->level;
}

void TimerIndex::unlink(Entry *e) noexcept {
  for (int i = 0; i < e->level; ++i) {
    Entry *const prev = e->prev(i);
    Entry *const next = e->next(i);
    (prev != nullptr ? prev->next(i) : first_[i]) = next;
    (next != nullptr ? next->prev(i) : last_[i]) = prev;
  }
  while (levels_ > 0 && first_[levels_ - 1] == nullptr) --levels_;
}

size_t TimerIndex::bucket_of(const zamto_timer_s_type *node) const noexcept {
  return address_hash(reinterpret_cast<uintptr_t>(node), bucket_bits_);
}

void TimerIndex::hash_add(Entry *e) noexcept {
  Entry *&bucket = buckets_[bucket_of(e->node)];
  e->hash_next = bucket;
  bucket = e;
}

TimerIndex::Entry *TimerIndex::hash_take(const zamto_timer_s_type *node) noexcept {
  for (Entry **link = &buckets_[bucket_of(node)]; *link != nullptr; link = &(*link)->hash_next) {
    Entry *e = *link;
    if (e->node != node) continue;
    *link = e->hash_next;
    return e;
  }
  return nullptr;
}

// Twice the buckets once there are more entries than buckets; when the heap refuses, the
// chains just grow longer.
void TimerIndex::grow_buckets() noexcept {
  const int bits = bucket_bits_ + 1;
  auto *grown = static_cast<Entry **>(calloc(size_t{1} << bits, sizeof(Entry *)));
  if (grown == nullptr) return;
  free(buckets_);
  buckets_ = grown;
  bucket_bits_ = bits;
  for (Entry *e = first_[0]; e != nullptr; e = e->next(0)) hash_add(e);
}

}  // namespace zamto
