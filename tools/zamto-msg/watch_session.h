// watch_session.h - what the commands that watch the modules (monitor, capture) share: starting
// the watch with its refusals said in words, stopping on a signal, which events are about the
// modules asked for, and the one notice when no module of the layout comes.
#ifndef ZAMTO_MSG_WATCH_SESSION_H
#define ZAMTO_MSG_WATCH_SESSION_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <vector>

#include "zamto_os_api.h"
#include "zamto_tool_cli.h"
#include "zamto_trace_watch.h"

namespace zamto_msg {

// How long an event is held to be put in time order (a module's events come at most this late
// after one another's, a loaded machine's too), and the most held: a flood past it goes on as
// it comes.
constexpr uint64_t kEventHoldNs = 500 * 1000 * 1000;
constexpr size_t kMostEventsHeld = 1 << 20;

// CLOCK_MONOTONIC, the tap's clock, in nanoseconds.
uint64_t monotonic_ns();

// SIGINT, SIGTERM and SIGHUP end the watch (stop_requested() turns true, a wait ends at once);
// SIGPIPE is ignored, so that a reader that went away ends it through a failed write.
void stop_on_signals();
bool stop_requested();

// Starts watching (flags as zamto_trace_watch_start's); false after one line saying why,
// under `command`'s name ("monitor", "capture").
bool start_watching(const zamto_tool::Tool &tool, const char *command, unsigned flags);
// The line that says watching has begun, naming the layout; once the command is ready.
void say_watching(const zamto_tool::Tool &tool, const char *command);

// Whether the event happens in a process of one of `modules` or concerns its queue or a record
// from or to it; every event when `modules` is empty, and every gap, which may have held any.
bool about_modules(const std::vector<uint32> &modules, const zamto_trace_delivery &delivery);

// Says once, after a few seconds in which no module of the layout came, which setting to check.
class QuietNotice {
 public:
  QuietNotice() : since_(time(nullptr)) {}
  void check(const zamto_tool::Tool &tool, const char *command);

 private:
  time_t since_;
  bool told_ = false;
};

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_WATCH_SESSION_H
