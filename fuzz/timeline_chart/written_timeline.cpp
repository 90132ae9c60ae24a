/*
 * Turns fuzz input into monitor events, has the timeline writer put them into a memory buffer,
 * reads that text back with the chart's reader and aborts when the totals differ. The input is cut
 * into 16-byte pieces, and each becomes one delivery that is tallied in an Expected before the
 * writer gets it. The tally comes from the deliveries alone, so the reader's model is compared
 * with what went in, not with the writer's own account.
 */
#include "written_timeline.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "sequence_model.h"
#include "timeline.h"

namespace {

// Bytes per event: kind, place, timer, time step, result, id, record, eight of a name.
constexpr size_t kEventBytes = 16;

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "timeline_chart_fuzz: written and read back: %s\n", what);
    abort();
  }
}

struct Expected {
  long long sends = 0, receives = 0, expiries = 0, marks = 0, spans = 0, dropped = 0;
  std::set<std::pair<int32_t, uint64_t>> open;  // timers started and not ended
};

zamto_trace_delivery delivery_of(const uint8_t *b, uint64_t *ts_ns) {
  zamto_trace_delivery d;
  memset(&d, 0, sizeof(d));
  zamto_platform_trace_event &e = d.event;
  *ts_ns += (static_cast<uint64_t>(b[3]) << 8 | b[4]) * 1000u;
  e.ts_ns = *ts_ns;
  e.dur_ns = b[3] * 10u;
  d.pid = e.pid = 100 + b[1] % 3;
  e.tid = e.pid + (b[1] >> 2) % 2;
  d.uid = 1000;
  memcpy(d.process, b + 8, 8);  // any bytes a name may hold, control characters too
  const unsigned kind = b[0] % (ZAMTO_TRACE_KIND_END + 1);
  if (kind == 0) {
    // At least 1, because expect() tells a drop report from an event by a nonzero count.
    d.dropped = b[5] + 1u;
    return d;
  }
  e.kind = static_cast<uint16_t>(kind);
  // Four handles in three processes give twelve timers, so starts and ends from different pieces
  // can meet on one timer.
  e.handle = 0x1000 + b[2] % 4;
  e.result = e.kind == ZAMTO_TRACE_SEND && (b[5] & 1) ? 22 : 0;
  e.value = e.result != 0 ? EAGAIN : b[5];
  e.reason = static_cast<uint16_t>(b[5] % ZAMTO_TRACE_REFUSAL_END);
  e.msg_id = b[6];
  // One byte gives both ends and the type: 0x1e makes src 4 (low bits 2), dst 8 (next bits 3) and
  // msg_type 2 (high bits 1, plus 1).
  e.src = 1u << (b[7] % 4);
  e.dst = 1u << ((b[7] >> 2) % 4);
  e.queue = e.kind == ZAMTO_TRACE_SEND ? e.dst : e.src;
  e.module = e.src;
  e.msg_type = (b[7] >> 4) + 1;
  e.msg_size = 40;
  memcpy(e.name, b + 8, 8);
  return d;
}

void expect(const zamto_trace_delivery &d, Expected *x) {
  const zamto_platform_trace_event &e = d.event;
  const std::pair<int32_t, uint64_t> timer{e.pid, e.handle};
  if (d.dropped != 0) x->dropped += static_cast<long long>(d.dropped);
  else if (e.kind == ZAMTO_TRACE_SEND) ++x->sends;
  else if (e.kind == ZAMTO_TRACE_RECEIVE) ++x->receives;
  else if (e.kind == ZAMTO_TRACE_TIMER_START) {
    ++x->marks;
    // A start on a timer still open: the first one's end was lost, it has no span.
    if (!x->open.insert(timer).second) --x->spans;
    // Two starts in a row on one timer leave marks at 2, spans at 1 and one entry in open.
    ++x->spans;
  } else if (e.kind == ZAMTO_TRACE_TIMER_CANCEL || e.kind == ZAMTO_TRACE_TIMER_EXPIRY) {
    if (e.kind == ZAMTO_TRACE_TIMER_CANCEL) ++x->marks;
    else ++x->expiries;
    // Erasing a timer that is not open changes nothing, so a stray cancel or expiry is still
    // counted but leaves spans alone.
    x->open.erase(timer);
  }
}

}  // namespace

void check_written_timeline(const uint8_t *data, size_t size) {
  char *text = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&text, &length);
  if (out == nullptr) return;
  Expected expected;
  {
    const std::string layout(reinterpret_cast<const char *>(data), std::min<size_t>(size, 12));
    zamto_msg::Timeline timeline(out, 0, 99, layout, 1000);
    uint64_t ts_ns = 1000;
    for (size_t at = 0; at + kEventBytes <= size; at += kEventBytes) {
      const zamto_trace_delivery d = delivery_of(data + at, &ts_ns);
      expect(d, &expected);
      timeline.add(d);
    }
    require(timeline.close(), "the writer wrote");
  }
  // The stream's buffer and length are final only after this close, and the timeline using the
  // stream is already destroyed.
  fclose(out);

  FILE *in = fmemopen(text, length, "rb");
  require(in != nullptr, "the written timeline opens");
  zamto_msg::SequenceModel model;
  std::string error;
  const bool read = zamto_msg::read_sequence(in, &model, &error);
  fclose(in);
  if (!read) fprintf(stderr, "%s\n", error.c_str());
  require(read, "the reader takes what the writer wrote");
  free(text);

  long long sends = 0, receives = 0, pending = 0;
  for (const zamto_msg::RecordArrow &a : model.arrows) {
    // Sums the flags instead of counting arrows, as one arrow can stand for both a send and its
    // receive.
    sends += a.sent;
    receives += a.received;
  }
  for (const zamto_msg::TimerSpan &span : model.timers) pending += span.pending;
  require(sends == expected.sends, "every send");
  require(receives == expected.receives, "every receive");
  require(static_cast<long long>(model.expiries.size()) == expected.expiries, "every expiry");
  require(static_cast<long long>(model.timer_marks.size()) == expected.marks,
          "every timer start and cancel");
  require(static_cast<long long>(model.timers.size()) == expected.spans, "every timer's span");
  require(pending == static_cast<long long>(expected.open.size()), "every pending timer");
  require(model.dropped_events == expected.dropped, "every drop");
}
