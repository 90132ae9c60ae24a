/*
 * Copies each delivery into a reusable slot and orders only small keys in a heap, so sorting by
 * time never moves the events themselves.
 */
#include "event_order.h"

#include <algorithm>

namespace zamto_msg {
namespace {

// Standard heaps keep the greatest element in front; comparing by "later" turns that round, so of
// times 5 and 3, 3 leads.
struct Later {
  template <typename Key>
  bool operator()(const Key &a, const Key &b) const {
    return a.ts_ns != b.ts_ns ? a.ts_ns > b.ts_ns : a.arrival > b.arrival;
  }
};

}  // namespace

void EventOrder::hold(const zamto_trace_delivery &delivery, size_t record_bytes) {
  uint32_t slot;
  if (free_.empty()) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    slot = free_.back();
    free_.pop_back();
  }
  HeldEvent &held = slots_[slot];
  held.delivery = delivery;
  held.record.clear();
  if (delivery.record != nullptr && !delivery.record_lost)
    held.record.assign(reinterpret_cast<const char *>(delivery.record),
                       std::min<size_t>(record_bytes, delivery.record_size));
  held.delivery.record = nullptr;
  heap_.push_back(Key{delivery.event.ts_ns, arrivals_++, slot});
  std::push_heap(heap_.begin(), heap_.end(), Later());
}

void EventOrder::pop() {
  // The heap must not be empty. The key's slot stays taken until release() frees it, after take
  // has read it.
  std::pop_heap(heap_.begin(), heap_.end(), Later());
  heap_.pop_back();
}

}  // namespace zamto_msg
