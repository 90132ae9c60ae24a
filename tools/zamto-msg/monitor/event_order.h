// event_order.h - the monitor's events put in time order before anything shows them. Each
// module's ring is read in turn, and an event is written when it ends (a send after its write),
// so a receive can arrive before its send: events are held a moment and handed on by time.
#ifndef ZAMTO_MSG_EVENT_ORDER_H
#define ZAMTO_MSG_EVENT_ORDER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "zamto_trace_watch.h"

namespace zamto_msg {

// An event as held: the delivery, and the bytes of its record the monitor shows.
struct HeldEvent {
  zamto_trace_delivery delivery;
  std::string record;  // delivery.record points nowhere once held
};

class EventOrder {
 public:
  // Events are held until the clock is `hold_ns` past their time; beyond `most` held, the
  // earliest go at once, so that a flood costs bounded memory.
  EventOrder(uint64_t hold_ns, size_t most) : hold_ns_(hold_ns), most_(most) {}

  void hold(const zamto_trace_delivery &delivery, size_t record_bytes);
  // Hands `take` each event due at `now_ns` (CLOCK_MONOTONIC), earliest first; take returns
  // false to stop. With now_ns UINT64_MAX, every event is due.
  template <typename Take>
  void release(uint64_t now_ns, Take take) {
    while (!heap_.empty()) {
      const Key first = heap_.front();
      if (heap_.size() <= most_ && first.ts_ns + hold_ns_ > now_ns && now_ns != UINT64_MAX)
        return;
      pop();
      const bool more = take(static_cast<const HeldEvent &>(slots_[first.slot]));
      free_.push_back(first.slot);
      if (!more) return;
    }
  }
  size_t size() const { return heap_.size(); }

 private:
  struct Key {
    uint64_t ts_ns;
    uint64_t arrival;  // keeps events of one time in the order they came
    uint32_t slot;
  };
  void pop();

  const uint64_t hold_ns_;
  const size_t most_;
  uint64_t arrivals_ = 0;
  std::vector<Key> heap_;  // the slots' keys, earliest first
  std::vector<HeldEvent> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_EVENT_ORDER_H
