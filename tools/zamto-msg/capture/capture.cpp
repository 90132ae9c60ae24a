#include "capture.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include <string>

#include "capture_format.h"
#include "event_order.h"
#include "pcapng.h"
#include "watch_session.h"
#include "zamto_platform.h"
#include "zamto_trace_watch.h"

namespace zamto_msg {
namespace {

constexpr int kWaitMs = 100;
// With the hold, a capture is never a second behind its events on disk, so that a kill leaves
// them there.
constexpr uint64_t kFlushEveryNs = 200000000;

uint64_t wall_ns() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The tap's event as one packet: the kinds with a system error carry it in the error field.
std::string packet_of(const HeldEvent &held) {
  const zamto_trace_delivery &d = held.delivery;
  const zamto_platform_trace_event &e = d.event;
  PseudoHeader h;
  h.pid = d.pid;
  h.tid = e.tid;
  if (d.dropped != 0) {
    h.kind = kGapKind;
    h.value = static_cast<int64_t>(d.dropped);
    return encode_packet(h, nullptr);
  }
  h.kind = e.kind;
  h.reason = e.reason;
  h.module = e.module;
  h.queue = e.queue;
  h.result = e.result;
  const bool error_kind = e.kind == ZAMTO_TRACE_SEND || e.kind == ZAMTO_TRACE_REFUSAL;
  h.error = error_kind ? static_cast<int32_t>(e.value) : 0;
  h.value = error_kind ? 0 : e.value;
  h.handle = e.handle;
  h.record_size = static_cast<uint32_t>(held.record.size());
  return encode_packet(h, reinterpret_cast<const unsigned char *>(held.record.data()));
}

}  // namespace

int capture(const zamto_tool::Tool &tool, const CaptureRequest &request) {
  stop_on_signals();
  if (!start_watching(tool, "capture", ZAMTO_TRACE_WATCH_RECORDS)) return zamto_tool::kExitFailure;
  // Opened once watching has begun: a capture that cannot watch leaves an earlier file alone.
  FILE *out = zamto_tool::open_output(tool, request.file, "wb");
  if (out == nullptr) {
    zamto_trace_watch_stop();
    return zamto_tool::kExitFailure;
  }
  say_watching(tool, "capture");
  // The tap stamps events on the monotonic clock; a capture's stamps are wall-clock time.
  const uint64_t offset_ns = wall_ns() - monotonic_ns();
  const std::string layout = zamto_platform_pipe_prefix();
  PcapngWriter writer(out);
  bool written = writer.begin("zamto-msg capture of queue layout " + layout +
                                  ": each stamp is the tap's CLOCK_MONOTONIC + " +
                                  std::to_string(offset_ns) + " ns",
                              layout);
  long events = 0;
  unsigned long long dropped = 0, records_lost = 0;
  uint64_t flushed_ns = monotonic_ns();
  int status = zamto_tool::kExitOk;
  QuietNotice quiet;
  EventOrder order(kEventHoldNs, kMostEventsHeld);
  // Writes the packets due at now_ns in time order; false once nothing more is to be written.
  auto write_due = [&](uint64_t now_ns) {
    order.release(now_ns, [&](const HeldEvent &held) {
      written = written && writer.packet(held.delivery.event.ts_ns + offset_ns, packet_of(held));
      if (held.delivery.dropped == 0) ++events;
      return written && (request.count == 0 || events < request.count);
    });
    if (now_ns >= flushed_ns + kFlushEveryNs || now_ns == UINT64_MAX) {
      written = written && fflush(out) == 0;
      flushed_ns = now_ns;
    }
    return written && (request.count == 0 || events < request.count);
  };
  bool capturing = written;
  while (capturing && !stop_requested()) {
    zamto_trace_delivery delivery;
    const int got = zamto_trace_watch_next(&delivery, kWaitMs);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = zamto_tool::failure(tool, "capture", errno);
      break;
    }
    quiet.check(tool, "capture");
    if (got == 1) {
      dropped += delivery.dropped;
      records_lost += delivery.record_lost;
      if (about_modules(request.modules, delivery)) order.hold(delivery, delivery.record_size);
    }
    capturing = write_due(monotonic_ns());
  }
  zamto_trace_watch_stop();
  // What is still held goes out as it would have, in order.
  if (capturing) write_due(UINT64_MAX);
  fprintf(stderr, "%s: capture: %ld events captured, %llu dropped, %llu records lost\n",
          tool.name, events, dropped, records_lost);
  if (!zamto_tool::close_output(tool, out, request.file)) status = zamto_tool::kExitFailure;
  return status;
}

}  // namespace zamto_msg
