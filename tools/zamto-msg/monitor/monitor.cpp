// The monitor takes no queue: it watches through the library's trace tap, which copies each
// module's events to it without changing what any module sends or receives.
#include "monitor.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "event_order.h"
#include "timeline.h"
#include "trace_event_format.h"
#include "vocabulary.h"
#include "watch_session.h"
#include "zamto_trace_watch.h"

namespace zamto_msg {
namespace {

// How long the monitor waits at most between its looks at the clock.
constexpr int kQuietCheckMs = 100;
// How often the timeline goes to disk: with the hold and a quiet check, it is never a second
// behind.
constexpr uint64_t kFlushNs = 200 * 1000 * 1000;

// What the monitor shows and writes, in time order.
class Output {
 public:
  Output(const zamto_tool::Tool &tool, const MonitorRequest &request)
      : tool_(tool), request_(request) {}

  // Opened once watching has begun: a monitor that cannot watch leaves an earlier file alone.
  bool open_timeline(const std::string &layout) {
    if (request_.timeline == nullptr) return true;
    file_ = fopen(request_.timeline, "w");
    if (file_ == nullptr) return false;
    timeline_.reset(new Timeline(file_, request_.timeline_size, static_cast<int32_t>(getpid()),
                                 layout, monotonic_ns()));
    return true;
  }

  // Shows the events due at now_ns; false once nothing more is to be shown.
  bool release(EventOrder *order, uint64_t now_ns) {
    order->release(now_ns, [&](const HeldEvent &held) { return show(held); });
    if (timeline_ != nullptr && now_ns - flushed_ns_ >= kFlushNs) {
      flushed_ns_ = now_ns;
      if (!timeline_->flush()) return timeline_failed();
    }
    return !finished_;
  }

  long events() const { return events_; }

  // Exit status of the timeline's end.
  int close() {
    if (timeline_ == nullptr || status_ != zamto_tool::kExitOk) {
      if (file_ != nullptr) fclose(file_);
      return status_;
    }
    const bool closed = timeline_->close();
    const int err = errno;
    if (timeline_->full())
      fprintf(stderr, "%s: monitor: %s reached its %llu bytes; what came after is not in it\n",
              tool_.name, request_.timeline, request_.timeline_size);
    if (fclose(file_) != 0 && closed) return zamto_tool::failure(tool_, request_.timeline, errno);
    if (!closed) return zamto_tool::failure(tool_, request_.timeline, err);
    return status_;
  }

 private:
  bool show(const HeldEvent &held) {
    if (finished_) return false;
    const std::string text = request_.json ? event_json(held, request_.payload)
                                           : event_line(held, request_.payload);
    if (printf("%s\n", text.c_str()) < 0 || ferror(stdout)) {
      finished_ = true;
      return false;
    }
    if (timeline_ != nullptr) timeline_->add(held.delivery);
    if (held.delivery.dropped == 0) ++events_;
    if (request_.count != 0 && events_ >= request_.count) finished_ = true;
    return !finished_;
  }

  bool timeline_failed() {
    status_ = zamto_tool::failure(tool_, request_.timeline, errno);
    finished_ = true;
    return false;
  }

  const zamto_tool::Tool &tool_;
  const MonitorRequest &request_;
  FILE *file_ = nullptr;
  std::unique_ptr<Timeline> timeline_;
  uint64_t flushed_ns_ = 0;
  long events_ = 0;
  bool finished_ = false;
  int status_ = zamto_tool::kExitOk;
};

}  // namespace

bool parse_timeline_size(const char *text, unsigned long long *size) {
  char *end = nullptr;
  errno = 0;
  const unsigned long long number = strtoull(text, &end, 10);
  if (errno != 0 || end == text || text[0] == '-') return false;
  int shift = 0;
  if (*end != '\0') {
    const char *units = strchr("kMG", *end);
    if (units == nullptr || end[1] != '\0') return false;
    shift = 10 * static_cast<int>(units - "kMG" + 1);
  }
  if (number > (~0ull >> shift)) return false;
  *size = number << shift;
  return *size >= kLeastTimelineSize;
}

int monitor(const zamto_tool::Tool &tool, const MonitorRequest &request) {
  stop_on_signals();
  if (!start_watching(tool, "monitor", request.payload != 0 ? ZAMTO_TRACE_WATCH_RECORDS : 0))
    return zamto_tool::kExitFailure;
  const std::string layout = zamto_platform_pipe_prefix();
  Output output(tool, request);
  if (!output.open_timeline(layout)) {
    const int err = errno;
    zamto_trace_watch_stop();
    return zamto_tool::failure(tool, request.timeline, err);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  say_watching(tool, "monitor");

  EventOrder order(kEventHoldNs, kMostEventsHeld);
  const size_t record_bytes = kRecordHeaderSize + static_cast<size_t>(request.payload);
  unsigned long long dropped = 0;
  int status = zamto_tool::kExitOk;
  QuietNotice quiet;
  bool showing = true;
  while (!stop_requested() && showing) {
    zamto_trace_delivery delivery;
    const int got = zamto_trace_watch_next(&delivery, kQuietCheckMs);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = zamto_tool::failure(tool, "monitor", errno);
      break;
    }
    quiet.check(tool, "monitor");
    if (got == 1) {
      dropped += delivery.dropped;
      if (about_modules(request.modules, delivery)) order.hold(delivery, request.payload != 0 ? record_bytes : 0);
    }
    showing = output.release(&order, monotonic_ns());
  }
  zamto_trace_watch_stop();
  // What is still held goes out as it would have, in order.
  if (showing) output.release(&order, UINT64_MAX);
  fprintf(stderr, "%s: monitor: %ld events shown, %llu dropped\n", tool.name, output.events(),
          dropped);
  const int closed = output.close();
  return status != zamto_tool::kExitOk ? status : closed;
}

}  // namespace zamto_msg
