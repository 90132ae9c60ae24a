#include "capture_sequence.h"

#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture_format.h"
#include "pcapng.h"
#include "vocabulary.h"
#include "zamto_platform.h"

namespace zamto_msg {
namespace {

// What a receive knows of the record's send: the record's own header. A queue delivers in
// order, so among equal keys the oldest send is the one received.
using RecordKey = std::tuple<uint32_t, uint32_t, int32_t, uint32_t>;  // dst, src, type, id

class CaptureBuilder {
 public:
  explicit CaptureBuilder(SequenceModel *model) : model_(model) {}

  bool packet(const CapturedPacket &packet, std::string *error) {
    PseudoHeader h;
    const auto *bytes = reinterpret_cast<const unsigned char *>(packet.data.data());
    if (!decode_packet(bytes, packet.data.size(), &h, error)) return false;
    const double at_us = static_cast<double>(packet.wall_ns) / 1000.0;
    const zamto_msg_s_type *record = nullptr;
    if (h.record_size >= sizeof(zamto_msg_s_type)) {
      memcpy(&header_, bytes + kPseudoHeaderSize, sizeof(header_));
      record = &header_;
    }
    switch (h.kind) {
      case kGapKind:
        model_->dropped_events += h.value;
        break;
      case ZAMTO_TRACE_SEND:
        if (record != nullptr) send(h, *record, at_us);
        break;
      case ZAMTO_TRACE_RECEIVE:
        if (record != nullptr) receive(*record, at_us);
        break;
      case ZAMTO_TRACE_TIMER_START:
        open_timers_[{h.pid, h.handle}] = start_timer(h, at_us);
        break;
      case ZAMTO_TRACE_TIMER_EXPIRY:
        model_->expiries.push_back(
            {intern(module_name(h.queue)), intern(""), at_us, h.value / 1000});
        end_timer(h, at_us);
        break;
      case ZAMTO_TRACE_TIMER_CANCEL:
        end_timer(h, at_us);
        break;
      default:
        break;
    }
    return true;
  }

  // Timers still open at the capture's end.
  void finish() {
    for (const auto &open : open_timers_) model_->timers[open.second].pending = true;
  }

 private:
  NameId intern(const std::string &name) {
    const auto found = ids_.emplace(name, static_cast<NameId>(model_->names.size()));
    if (found.second) model_->names.push_back(name);
    return found.first->second;
  }

  RecordArrow arrow_of(const zamto_msg_s_type &r) {
    RecordArrow arrow;
    arrow.from = intern(module_name(r.src));
    arrow.to = intern(module_name(r.dst));
    arrow.type = intern(type_label(r.msg_type));
    return arrow;
  }

  void send(const PseudoHeader &h, const zamto_msg_s_type &r, double at_us) {
    RecordArrow arrow = arrow_of(r);
    arrow.sent = true;
    arrow.sent_us = at_us;
    arrow.failed = h.result != 0;
    if (!arrow.failed) in_flight_[RecordKey{r.dst, r.src, r.msg_type, r.msg_id}].push_back(
        model_->arrows.size());
    model_->arrows.push_back(arrow);
  }

  void receive(const zamto_msg_s_type &r, double at_us) {
    auto sent = in_flight_.find(RecordKey{r.dst, r.src, r.msg_type, r.msg_id});
    if (sent != in_flight_.end() && !sent->second.empty()) {
      RecordArrow &arrow = model_->arrows[sent->second.front()];
      sent->second.pop_front();
      arrow.received = true;
      arrow.received_us = at_us;
      return;
    }
    RecordArrow arrow = arrow_of(r);
    arrow.received = true;
    arrow.received_us = at_us;
    model_->arrows.push_back(arrow);
  }

  size_t start_timer(const PseudoHeader &h, double at_us) {
    TimerSpan span;
    span.module = intern(module_name(h.queue));
    span.start_us = span.end_us = at_us;
    span.handle = intern(std::to_string(h.pid) + "/" + std::to_string(h.handle));
    model_->timers.push_back(span);
    return model_->timers.size() - 1;
  }

  void end_timer(const PseudoHeader &h, double at_us) {
    const auto open = open_timers_.find({h.pid, h.handle});
    if (open == open_timers_.end()) return;
    model_->timers[open->second].end_us = at_us;
    open_timers_.erase(open);
  }

  SequenceModel *model_;
  zamto_msg_s_type header_;
  std::unordered_map<std::string, NameId> ids_;
  std::map<RecordKey, std::deque<size_t>> in_flight_;
  std::map<std::pair<int32_t, uint64_t>, size_t> open_timers_;
};

}  // namespace

bool read_capture_sequence(FILE *in, SequenceModel *model, std::string *error) {
  PcapngReader reader(in);
  // In the order the events happened: a capture holds each module's events as they reached it,
  // so a receive may come before its send.
  std::vector<std::pair<CapturedPacket, uint64_t>> packets;  // with where each one starts
  CapturedPacket packet;
  int read;
  while ((read = reader.next(&packet, error)) == 1)
    packets.emplace_back(std::move(packet), reader.packet_offset());
  if (read < 0) return false;
  std::stable_sort(packets.begin(), packets.end(), [](const auto &a, const auto &b) {
    return a.first.wall_ns < b.first.wall_ns;
  });
  CaptureBuilder builder(model);
  for (const auto &entry : packets) {
    if (builder.packet(entry.first, error)) continue;
    *error = "byte " + std::to_string(entry.second) + ": " + *error;
    return false;
  }
  builder.finish();
  return true;
}

}  // namespace zamto_msg
