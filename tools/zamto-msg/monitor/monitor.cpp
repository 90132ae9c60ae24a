// The monitor takes no queue: it watches through the library's trace tap, which copies each
// module's events to it without changing what any module sends or receives.
#include "monitor.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "timeline.h"
#include "trace_event_format.h"
#include "vocabulary.h"
#include "zamto_trace_watch.h"

namespace zamto_msg {
namespace {

// How long the monitor waits at most between its looks at the clock, and how long for the
// first module before it says that none came.
constexpr int kQuietCheckMs = 250;
constexpr int kQuietSeconds = 3;

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// Without SA_RESTART, so that a wait ends at once.
void stop_on_signals() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A reader that went away (| head) ends the watch through a failed write, not mid-line.
  signal(SIGPIPE, SIG_IGN);
}

// An event is about a module when it happens in that module's process or concerns its queue
// or a record from or to it.
bool shown(const MonitorRequest &request, const zamto_trace_delivery &d) {
  const zamto_platform_trace_event &e = d.event;
  // A gap may have held any module's events.
  if (request.modules.empty() || d.dropped != 0) return true;
  return std::any_of(request.modules.begin(), request.modules.end(), [&](uint32 m) {
    return e.module == m || e.queue == m || e.src == m || e.dst == m;
  });
}

// Exit status.
int write_timeline(const zamto_tool::Tool &tool, const char *path, const Timeline &timeline) {
  FILE *file = fopen(path, "w");
  if (file == nullptr) return zamto_tool::failure(tool, path, errno);
  const std::string text = timeline.json();
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_err = errno;
  if (fclose(file) != 0) return zamto_tool::failure(tool, path, errno);
  if (!written) return zamto_tool::failure(tool, path, write_err);
  return zamto_tool::kExitOk;
}

}  // namespace

int monitor(const zamto_tool::Tool &tool, const MonitorRequest &request) {
  stop_on_signals();
  if (zamto_trace_watch_start(0) < 0) {
    const int err = errno;
    if (err == EBUSY) {
      fprintf(stderr, "%s: monitor: %d monitors watch this queue layout already\n", tool.name,
              ZAMTO_TRACE_WATCHERS);
      return zamto_tool::kExitFailure;
    }
    if (err == ENOTSUP) {
      fprintf(stderr, "%s: monitor: a device's events go to Android's tracing: record a Perfetto "
              "system trace with the hal category\n", tool.name);
      return zamto_tool::kExitFailure;
    }
    return zamto_tool::failure(tool, "monitor", err);
  }
  // Opened once watching has begun: a monitor that cannot watch leaves an earlier file alone.
  if (request.timeline != nullptr) {
    FILE *probe = fopen(request.timeline, "w");
    if (probe == nullptr) {
      zamto_trace_watch_stop();
      return zamto_tool::failure(tool, request.timeline, errno);
    }
    fclose(probe);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *layout = zamto_platform_pipe_prefix();
  fprintf(stderr, "%s: monitor: watching the modules of queue layout %s\n", tool.name,
          json_escaped(layout).c_str());

  Timeline timeline;
  long events = 0;
  unsigned long long dropped = 0;
  int status = zamto_tool::kExitOk;
  const time_t since = time(nullptr);
  bool told_empty = false;
  while (!stop_requested && (request.count == 0 || events < request.count)) {
    zamto_trace_delivery delivery;
    const int got = zamto_trace_watch_next(&delivery, kQuietCheckMs);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = zamto_tool::failure(tool, "monitor", errno);
      break;
    }
    if (!told_empty && zamto_trace_watch_modules() == 0 && time(nullptr) - since >= kQuietSeconds) {
      fprintf(stderr, "%s: monitor: no module of queue layout %s has started in %d s (is "
              "ZAMTO_PIPE_PREFIX the modules' own?)\n", tool.name, json_escaped(layout).c_str(),
              kQuietSeconds);
      told_empty = true;
    }
    if (got == 0) continue;
    dropped += delivery.dropped;
    if (delivery.dropped != 0) timeline.add_dropped(delivery.dropped);
    if (!shown(request, delivery)) continue;
    if (printf("%s\n", (request.json ? event_json(delivery) : event_line(delivery)).c_str()) < 0 ||
        ferror(stdout))
      break;
    if (delivery.dropped != 0) continue;
    ++events;
    if (request.timeline != nullptr) timeline.add(delivery);
  }
  zamto_trace_watch_stop();
  fprintf(stderr, "%s: monitor: %ld events shown, %llu dropped\n", tool.name, events, dropped);
  if (request.timeline != nullptr && write_timeline(tool, request.timeline, timeline) != 0)
    status = zamto_tool::kExitFailure;
  return status;
}

}  // namespace zamto_msg
