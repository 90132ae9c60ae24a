// zamto-msg: watches and drives the modules' message queues from a shell.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture.h"
#include "chart.h"
#include "commands.h"
#include "monitor.h"
#include "payload_input.h"
#include "replay.h"
#include "stats_command.h"
#include "vocabulary.h"
#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace {

constexpr zamto_tool::Tool kTool = {
    "zamto-msg",
    "Usage: zamto-msg names [--json]\n"
    "  or:  zamto-msg send --from MODULE --to MODULE --type TYPE [--payload HEX |\n"
    "                      --payload-file FILE | --text STRING]\n"
    "  or:  zamto-msg listen MODULE [--count N] [--json] [--take-over]\n"
    "  or:  zamto-msg monitor [--json] [--timeline FILE [--timeline-size SIZE]] [--count N]\n"
    "                         [--payload N] [MODULE...]\n"
    "  or:  zamto-msg chart TIMELINE|- [--svg FILE] [--from MS] [--to MS] [--module MODULE]...\n"
    "  or:  zamto-msg capture [--count N] [MODULE...] FILE|-\n"
    "  or:  zamto-msg replay CAPTURE|- --to MODULE [--speed X] [--type TYPE]...\n"
    "  or:  zamto-msg stats TIMELINE|CAPTURE|- [--json]\n"
    "Watches and drives the modules' message queues, in the queue layout the library gives\n"
    "this process (inside zamto-sandbox, the device's).\n"
    "\n"
    "  names    lists the modules (id, queue index, name) and the message types (value,\n"
    "           name)\n"
    "  send     allocates, fills and sends one record to the queue of --to\n"
    "  listen   creates MODULE's queue, as that module would, and prints every record it\n"
    "           receives, one line each: time (UTC), id, source, destination, type, record\n"
    "           and payload sizes, the payload in hex and as text ('.' for a byte that is not\n"
    "           printable); a record the library refuses is reported and listening goes on.\n"
    "           It refuses a queue another process holds (the module would be cut off)\n"
    "  monitor  prints every event of the modules in this queue layout from now on, one line\n"
    "           each: monotonic time, event (create, send, receive, refused, timer-start,\n"
    "           timer-cancel, timer-expiry, alarm, thread-start, thread-exit) and its fields;\n"
    "           with MODULEs only the events in their processes or about their queues and\n"
    "           records. It takes no queue and changes nothing a module receives; on stop\n"
    "           (SIGINT, SIGTERM or --count) it reports the events the modules dropped\n"
    "  chart    draws a timeline the monitor wrote as a sequence chart, self-contained SVG\n"
    "           pages: a lifeline per module, an arrow per record with its type, timers\n"
    "  capture  writes every event of the modules in this queue layout from now on into a pcapng\n"
    "           file for Wireshark (the dissector is share/zamto_os_api/wireshark/\n"
    "           zamto_os_api.lua), each send and receive with its whole record; with\n"
    "           MODULEs only the events about them. Written as events come, so a capture\n"
    "           cut short holds every event before its last\n"
    "  replay   sends the records a capture saw sent to --to into that module's running\n"
    "           queue again, each as captured, with their original spacing\n"
    "  stats    the figures of a run from its timeline or its capture: per message type the\n"
    "           records and their latency from send to receive (median, 90th, 99th\n"
    "           percentile, max), per queue the deepest backlog, per module the timers'\n"
    "           lateness and the timers never cancelled nor expired, and the drops\n"
    "\n"
    "MODULE is a name (IPE or ZAMTO_MODULE_IPE, any case) or an id (2, 0x2); TYPE a name\n"
    "(IPE_RUN_PF or MSG_TYPE_IPE_RUN_PF) or any number. The payload starts right after the\n"
    "32-byte header.\n"
    "\n"
    "Options:\n"
    "      --json               names: one JSON object; listen: one JSON object per record;\n"
    "                           monitor: one JSON object per event; stats: one JSON object\n"
    "      --timeline FILE      monitor: write what is shown to FILE as it comes, as a Trace\n"
    "                           Event JSON array (opens in chrome://tracing, ui.perfetto.dev\n"
    "                           and zamto-msg chart, also when the monitor was killed)\n"
    "      --timeline-size SIZE monitor: stop writing the timeline at SIZE bytes (k, M, G:\n"
    "                           KiB, MiB, GiB; at least 4k); a last event says it is full\n"
    "      --take-over          listen: take the queue even while another process holds it\n"
    "      --svg FILE           chart: write the first page to FILE, the next ones to\n"
    "                           FILE-2.svg, FILE-3.svg... (default: page 1 to standard output)\n"
    "      --from MODULE        the sending module; chart: --from MS, from MS milliseconds\n"
    "                           after the timeline's start\n"
    "      --to MODULE          the receiving module, whose queue gets the record (replay:\n"
    "                           the records); chart:\n"
    "                           --to MS, up to MS milliseconds after the timeline's start\n"
    "      --module MODULE      chart: only MODULE's events and records (repeatable)\n"
    "      --type TYPE          the message type; replay: only records of TYPE (repeatable)\n"
    "      --speed X            replay: the captured spacing divided by X (default 1)\n"
    "      --payload HEX        the payload as pairs of hex digits (\"01 02 ff\"); monitor:\n"
    "                           --payload N, up to N bytes of each record after its header\n"
    "                           (hex; in JSON a string of hex digits)\n"
    "      --payload-file FILE  the payload is FILE's bytes (- for standard input)\n"
    "      --text STRING        the payload is STRING's bytes, without a NUL\n"
    "  -n, --count N            listen: stop after N records, monitor and capture: after N\n"
    "                           events\n"
    "                           (default: never)\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Exit status: 0 done (send: the record was written); 1 the record was not sent or the\n"
    "queue cannot be opened or is held by another process, or a file cannot be read or\n"
    "written or is no timeline, or another monitor watches the layout; 2 a bad command line.\n"};

enum class Command {
  kNone, kNames, kSend, kListen, kMonitor, kChart, kCapture, kReplay, kStats
};

struct Request {
  Command command = Command::kNone;
  bool json = false;
  bool take_over = false;
  long count = 0;
  const char *listen_module = nullptr;
  std::vector<const char *> monitor_modules;
  const char *timeline = nullptr;
  const char *timeline_size = nullptr;
  const char *chart_timeline = nullptr;
  const char *stats_input = nullptr;
  const char *replay_capture = nullptr;
  std::vector<const char *> capture_operands;  // the MODULEs, then the FILE
  const char *speed = nullptr;
  std::vector<const char *> types;  // --type, once for send, any number of times for replay
  const char *svg = nullptr;
  std::vector<const char *> chart_modules;
  const char *from = nullptr;
  const char *to = nullptr;
  const char *payload_hex = nullptr;
  const char *payload_file = nullptr;
  const char *text = nullptr;
};

constexpr char kCommandList[] = "names, send, listen, monitor, chart, capture, replay or stats";

Command command_named(const char *text) {
  if (strcmp(text, "names") == 0) return Command::kNames;
  if (strcmp(text, "send") == 0) return Command::kSend;
  if (strcmp(text, "listen") == 0) return Command::kListen;
  if (strcmp(text, "monitor") == 0) return Command::kMonitor;
  if (strcmp(text, "chart") == 0) return Command::kChart;
  if (strcmp(text, "capture") == 0) return Command::kCapture;
  if (strcmp(text, "replay") == 0) return Command::kReplay;
  if (strcmp(text, "stats") == 0) return Command::kStats;
  return Command::kNone;
}

void take_operand(zamto_tool::CommandLine &cli, Request *request) {
  if (request->command == Command::kNone) {
    request->command = command_named(cli.arg());
    if (request->command == Command::kNone)
      cli.usage_error("unknown command '%s': %s", cli.arg(), kCommandList);
  } else if (request->command == Command::kListen && request->listen_module == nullptr) {
    request->listen_module = cli.arg();
  } else if (request->command == Command::kChart && request->chart_timeline == nullptr) {
    request->chart_timeline = cli.arg();
  } else if (request->command == Command::kStats && request->stats_input == nullptr) {
    request->stats_input = cli.arg();
  } else if (request->command == Command::kCapture) {
    request->capture_operands.push_back(cli.arg());
  } else if (request->command == Command::kCapture && request->capture_operands.empty()) {
    cli.usage_error("capture needs the FILE to write (- for standard output)");
  } else if (request->command == Command::kReplay && request->replay_capture == nullptr) {
    request->replay_capture = cli.arg();
  } else if (request->command == Command::kMonitor) {
    request->monitor_modules.push_back(cli.arg());
  } else {
    cli.usage_error("unexpected argument '%s'", cli.arg());
  }
}

constexpr unsigned bit(Command command) { return 1u << static_cast<unsigned>(command); }

// A usage error for the first option given that does not go with the command.
void check_options_fit(zamto_tool::CommandLine &cli, const Request &r, bool payload) {
  const struct {
    const char *option;
    bool given;
    unsigned commands;
    const char *with;
  } rules[] = {
      {"--json", r.json, bit(Command::kNames) | bit(Command::kListen) |
                             bit(Command::kMonitor) | bit(Command::kStats),
       "names, listen, monitor and stats"},
      {"--count", r.count != 0,
       bit(Command::kListen) | bit(Command::kMonitor) | bit(Command::kCapture),
       "listen, monitor and capture"},
      {"--from", r.from != nullptr, bit(Command::kSend) | bit(Command::kChart), "send and chart"},
      {"--to", r.to != nullptr, bit(Command::kSend) | bit(Command::kChart) | bit(Command::kReplay),
       "send, chart and replay"},
      {"--type", !r.types.empty(), bit(Command::kSend) | bit(Command::kReplay),
       "send and replay"},
      {"--payload", r.payload_hex != nullptr, bit(Command::kSend) | bit(Command::kMonitor),
       "send and monitor"},
      {"--payload-file and --text", payload && r.payload_hex == nullptr, bit(Command::kSend),
       "send"},
      {"--timeline", r.timeline != nullptr, bit(Command::kMonitor), "monitor"},
      {"--timeline-size", r.timeline_size != nullptr && r.timeline == nullptr, 0,
       "monitor --timeline"},
      {"--take-over", r.take_over, bit(Command::kListen), "listen"},
      {"--svg", r.svg != nullptr, bit(Command::kChart), "chart"},
      {"--module", !r.chart_modules.empty(), bit(Command::kChart), "chart"},
      {"--speed", r.speed != nullptr, bit(Command::kReplay), "replay"},
  };
  for (const auto &rule : rules) {
    if (!rule.given || (rule.commands & bit(r.command)) != 0) continue;
    cli.usage_error("%s goes with %s", rule.option, rule.with);
    return;
  }
}

// Walks the command line; false when the tool is to stop with cli.exit_status().
bool parse(zamto_tool::CommandLine &cli, Request *request) {
  while (cli.next()) {
    if (!cli.is_option()) take_operand(cli, request);
    else if (cli.is("--json")) request->json = true;
    else if (cli.is("--count", 'n')) cli.long_value(1, 2147483647, &request->count);
    else if (cli.is("--from")) request->from = cli.value();
    else if (cli.is("--to")) request->to = cli.value();
    else if (cli.is("--type")) request->types.push_back(cli.value());
    else if (cli.is("--speed")) request->speed = cli.value();
    else if (cli.is("--payload")) request->payload_hex = cli.value();
    else if (cli.is("--payload-file")) request->payload_file = cli.value();
    else if (cli.is("--text")) request->text = cli.value();
    else if (cli.is("--timeline")) request->timeline = cli.value();
    else if (cli.is("--timeline-size")) request->timeline_size = cli.value();
    else if (cli.is("--take-over")) request->take_over = true;
    else if (cli.is("--svg")) request->svg = cli.value();
    else if (cli.is("--module")) request->chart_modules.push_back(cli.value());
    else cli.unknown_option();
  }
  if (cli.finished()) return false;

  const int payloads = (request->payload_hex != nullptr) + (request->payload_file != nullptr) +
                       (request->text != nullptr);
  const bool sending = request->command == Command::kSend;
  if (request->command == Command::kNone) {
    cli.usage_error("no command given: %s", kCommandList);
  } else if (request->command == Command::kListen && request->listen_module == nullptr) {
    cli.usage_error("listen needs the MODULE whose queue it opens");
  } else if (request->command == Command::kChart && request->chart_timeline == nullptr) {
    cli.usage_error("chart needs the TIMELINE file the monitor wrote");
  } else if (request->command == Command::kStats && request->stats_input == nullptr) {
    cli.usage_error("stats needs the TIMELINE or CAPTURE file of a run");
  } else if (request->command == Command::kReplay &&
             (request->replay_capture == nullptr || request->to == nullptr)) {
    cli.usage_error("replay needs the CAPTURE file and --to");
  } else if (sending && (request->from == nullptr || request->to == nullptr ||
                         request->types.size() != 1)) {
    cli.usage_error("send needs --from, --to and one --type");
  } else if (payloads > 1) {
    cli.usage_error("give one of --payload, --payload-file and --text");
  } else {
    check_options_fit(cli, *request, payloads > 0);
  }
  return !cli.finished();
}

// monitor --payload N: how many bytes of each record after its header to show.
bool payload_count(const char *text, long *count) {
  char *end = nullptr;
  errno = 0;
  *count = strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *count >= 1 &&
         *count <= ZAMTO_MSG_MAX_PAYLOAD_SIZE;
}

// Looks up a module given by name or id. On failure the usage error has already been reported, so
// callers just return cli.exit_status().
bool module_from(zamto_tool::CommandLine &cli, const char *text, uint32 *id) {
  if (zamto_msg::parse_module(text, id)) return true;
  cli.usage_error("'%s' names no module (see zamto-msg names)", text);
  return false;
}

bool modules_from(zamto_tool::CommandLine &cli, const std::vector<const char *> &texts,
                  std::vector<uint32> *modules) {
  for (const char *text : texts) {
    uint32 module = 0;
    if (!module_from(cli, text, &module)) return false;
    modules->push_back(module);
  }
  return true;
}

int send(zamto_tool::CommandLine &cli, const Request &request) {
  zamto_msg::Outgoing out;
  if (!module_from(cli, request.from, &out.from) || !module_from(cli, request.to, &out.to))
    return cli.exit_status();
  if (!zamto_msg::parse_message_type(request.types.front(), &out.type)) {
    cli.usage_error("'%s' names no message type (see zamto-msg names)", request.types.front());
    return cli.exit_status();
  }
  if (request.payload_hex != nullptr && !zamto_msg::parse_hex(request.payload_hex, &out.payload)) {
    cli.usage_error("--payload needs pairs of hex digits");
    return cli.exit_status();
  }
  if (request.text != nullptr) out.payload = request.text;
  if (request.payload_file != nullptr &&
      !zamto_msg::read_payload_file(kTool, request.payload_file, ZAMTO_MSG_MAX_PAYLOAD_SIZE,
                                    &out.payload))
    return zamto_tool::kExitFailure;
  if (out.payload.size() > ZAMTO_MSG_MAX_PAYLOAD_SIZE) {
    cli.usage_error("a payload holds at most %d bytes", ZAMTO_MSG_MAX_PAYLOAD_SIZE);
    return cli.exit_status();
  }
  return zamto_msg::send_record(kTool, out);
}

int replay(zamto_tool::CommandLine &cli, const Request &request) {
  zamto_msg::ReplayRequest replay;
  replay.capture = request.replay_capture;
  if (!module_from(cli, request.to, &replay.to)) return cli.exit_status();
  if (request.speed != nullptr) {
    char *end = nullptr;
    replay.speed = strtod(request.speed, &end);
    if (end == request.speed || *end != '\0' || !(replay.speed > 0) || !isfinite(replay.speed)) {
      cli.usage_error("--speed needs a number above 0");
      return cli.exit_status();
    }
  }
  for (const char *text : request.types) {
    int32 type = 0;
    if (!zamto_msg::parse_message_type(text, &type)) {
      cli.usage_error("'%s' names no message type (see zamto-msg names)", text);
      return cli.exit_status();
    }
    replay.types.push_back(type);
  }
  return zamto_msg::replay(kTool, replay);
}

}  // namespace

int main(int argc, char **argv) {
  zamto_tool::CommandLine cli(kTool, argc, argv);
  Request request;
  if (!parse(cli, &request)) return cli.exit_status();
  switch (request.command) {
    case Command::kNames: return zamto_msg::list_names(request.json);
    case Command::kSend: return send(cli, request);
    case Command::kListen: {
      uint32 module = 0;
      if (!module_from(cli, request.listen_module, &module)) return cli.exit_status();
      zamto_msg::ListenOptions options;
      options.count = request.count;
      options.json = request.json;
      options.take_over = request.take_over;
      return zamto_msg::listen(kTool, module, options);
    }
    case Command::kMonitor: {
      zamto_msg::MonitorRequest watch;
      watch.json = request.json;
      watch.timeline = request.timeline;
      watch.count = request.count;
      if (request.timeline_size != nullptr &&
          !zamto_msg::parse_timeline_size(request.timeline_size, &watch.timeline_size)) {
        cli.usage_error("--timeline-size needs a size of at least 4k (bytes, or k, M or G)");
        return cli.exit_status();
      }
      if (request.payload_hex != nullptr && !payload_count(request.payload_hex, &watch.payload)) {
        cli.usage_error("monitor --payload needs a count of bytes, 1 to %d",
                        ZAMTO_MSG_MAX_PAYLOAD_SIZE);
        return cli.exit_status();
      }
      if (!modules_from(cli, request.monitor_modules, &watch.modules)) return cli.exit_status();
      return zamto_msg::monitor(kTool, watch);
    }
    case Command::kChart: {
      zamto_msg::ChartRequest chart;
      chart.timeline = request.chart_timeline;
      chart.svg = request.svg;
      chart.from_ms = request.from;
      chart.to_ms = request.to;
      chart.modules = request.chart_modules;
      return zamto_msg::chart(cli, kTool, chart);
    }
    case Command::kCapture: {
      zamto_msg::CaptureRequest capture;
      capture.file = request.capture_operands.back();
      capture.count = request.count;
      const std::vector<const char *> modules(request.capture_operands.begin(),
                                              request.capture_operands.end() - 1);
      if (!modules_from(cli, modules, &capture.modules)) return cli.exit_status();
      return zamto_msg::capture(kTool, capture);
    }
    case Command::kReplay: return replay(cli, request);
    case Command::kStats: return zamto_msg::stats(kTool, request.stats_input, request.json);
    case Command::kNone: break;
  }
  return cli.exit_status();
}
