/*
 * Holds the process-wide stop flag and the steps around a watch. Signal handlers only set the
 * flag, so a command's loop has to poll stop_requested() to end. Failures to start, the start of
 * watching and the quiet notice all go to stderr, leaving stdout alone.
 */
#include "watch_session.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "vocabulary.h"
#include "zamto_platform.h"

namespace zamto_msg {
namespace {

constexpr int kQuietSeconds = 3;

// The one object the handler writes; this type makes the store safe in a signal handler, and
// volatile makes each poll read it again.
volatile sig_atomic_t stop_flag = 0;

void request_stop(int) { stop_flag = 1; }

}  // namespace

void stop_on_signals() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = request_stop;  // without SA_RESTART, so that a wait ends at once
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_flag != 0; }

uint64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool start_watching(const zamto_tool::Tool &tool, const char *command, unsigned flags) {
  if (zamto_trace_watch_start(flags) >= 0) return true;
  // Saved at once, since later library calls may overwrite errno.
  const int err = errno;
  if (err == EBUSY) {
    fprintf(stderr, "%s: %s: %d monitors watch this queue layout already\n", tool.name, command,
            ZAMTO_TRACE_WATCHERS);
  } else if (err == ENOTSUP) {
    fprintf(stderr, "%s: %s: a device's events go to Android's tracing: record a Perfetto "
            "system trace with the hal category\n", tool.name, command);
  } else {
    zamto_tool::failure(tool, command, err);
  }
  return false;
}

void say_watching(const zamto_tool::Tool &tool, const char *command) {
  fprintf(stderr, "%s: %s: watching the modules of queue layout %s\n", tool.name, command,
          json_escaped(zamto_platform_pipe_prefix()).c_str());
}

bool about_modules(const std::vector<uint32> &modules, const zamto_trace_delivery &d) {
  const zamto_platform_trace_event &e = d.event;
  if (modules.empty() || d.dropped != 0) return true;
  return std::any_of(modules.begin(), modules.end(), [&](uint32 m) {
    // Ids are compared whole, not as bit masks, so an entry of 6 would not select modules 2 and 4.
    return e.module == m || e.queue == m || e.src == m || e.dst == m;
  });
}

void QuietNotice::check(const zamto_tool::Tool &tool, const char *command) {
  // Once told_ is set, nothing further is queried. time() counts whole seconds, so the wait can
  // fall short of three: created at 10.9, the notice may come at 13.0.
  if (told_ || zamto_trace_watch_modules() != 0 || time(nullptr) - since_ < kQuietSeconds) return;
  fprintf(stderr, "%s: %s: no module of queue layout %s has started in %d s (is "
          "ZAMTO_PIPE_PREFIX the modules' own?)\n", tool.name, command,
          json_escaped(zamto_platform_pipe_prefix()).c_str(), kQuietSeconds);
  told_ = true;
}

}  // namespace zamto_msg
