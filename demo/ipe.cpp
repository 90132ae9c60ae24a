// zamto-demo-ipe: the demo's positioning engine. It answers every MSG_TYPE_IPE_RUN_PF request
// from IMC with a made-up position and, when IMC ends the run, prints its leak report, tells
// IMC how many blocks it leaked and stops.
#include <stdio.h>

#include "demo_protocol.h"
#include "zamto_os_api.h"
#include "zamto_tool_cli.h"

namespace {

constexpr uint32 kSelf = ZAMTO_MODULE_IPE;
constexpr uint32 kPeer = ZAMTO_MODULE_IMC;

// A slow walk around a fixed point, so that consecutive answers differ a little.
demo::PositionReport position_for(uint32 seq) {
  // The braces zero the report's members before the assignments below fill them in.
  demo::PositionReport pos{};
  pos.seq = seq;
  // The remainder keeps the offset small and makes the walk repeat: seq 999 adds 999 * 37 = 36963,
  // and seq 1000 is back at the fixed point.
  pos.lat_e7 = 525200000 + static_cast<int32>(seq % 1000) * 37;
  pos.lon_e7 = 134050000 - static_cast<int32>(seq % 1000) * 23;
  // Division comes first, so 50 consecutive requests share a floor between 0 and 3: seq 120 gives
  // 120 / 50 = 2, and seq 200 gives 4 % 4 = 0.
  pos.floor = static_cast<int16>(seq / 50 % 4);
  // Cycles through 250 to 400 in steps of 25; seq 9 gives 250 + 2 * 25 = 300.
  pos.accuracy_cm = static_cast<uint16>(250 + seq % 7 * 25);
  return pos;
}

// Leaves the request to the caller, which frees it on every path. The counter moves only once the
// answer has been sent, so ignored requests and failed sends are not in the final total.
void answer(zamto_msg_s_type *request, uint32 *answered) {
  demo::RunPfRequest body;
  if (!demo::read_payload(request, &body)) {
    printf("IPE: request %u without a sequence number, ignored\n", request->msg_id);
    return;
  }
  const demo::PositionReport pos = position_for(body.seq);
  if (demo::send_message(kSelf, kPeer, demo::kPosition, &pos, __FILE__, __LINE__) != 0) {
    printf("IPE: answer #%u could not be sent\n", body.seq);
    return;
  }
  ++*answered;
}

void report_leaks_and_tell_imc() {
  // Counted once, before anything is sent, so the printed number and the one IMC gets are the
  // same.
  const demo::LeakReport report{demo::live_tracked_blocks()};
  zamto_show_leak();
  printf("IPE: leak report: %u blocks live\n", report.leaked_blocks);
  if (demo::send_message(kSelf, kPeer, demo::kLeakReport, &report, __FILE__, __LINE__) != 0)
    printf("IPE: the leak report could not reach IMC\n");
}

constexpr zamto_tool::Tool kTool = {
    "zamto-demo-ipe",
    "Usage: zamto-demo-ipe\n"
    "The demo's IPE module, run by zamto-demo: start it before zamto-demo-imc, in the same\n"
    "queue layout. It answers every request with a position until IMC ends the run.\n"
    "\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"};

}  // namespace

int main(int argc, char **argv) {
  zamto_tool::CommandLine cli(kTool, argc, argv);
  while (cli.next()) {
    if (cli.is_option())
      cli.unknown_option();
    else
      cli.usage_error("unexpected argument %s", cli.arg());
  }
  // Leaves before the module is started when the command line has already decided the outcome.
  if (cli.finished()) return cli.exit_status();
  if (!demo::start_module(kSelf, "IPE")) return 1;
  printf("IPE: queue ready, waiting for IMC\n");

  uint32 answered = 0;
  for (;;) {
    zamto_msg_s_type *msg = zamto_msg_receive(kSelf);
    if (msg == nullptr) {
      printf("IPE: a record was refused (see the log), listening on\n");
      continue;
    }
    // Copied out because the loop's last test needs it after the record has been freed.
    const int32 type = msg->msg_type;
    if (type == demo::kRunStart) {
      printf("IPE: run started by %s\n", zamto_get_module_name(msg->src));
    } else if (type == demo::kRunPf) {
      answer(msg, &answered);
    } else if (type != demo::kRunEnd) {
      printf("IPE: ignored %s\n", zamto_get_msg_name(type));
    }
    // Every received record ends here, ignored ones included. The end record is freed before the
    // loop is left, so it cannot show up in the leak report that follows.
    zamto_msg_free(msg, __FILE__, __LINE__);
    if (type == demo::kRunEnd) break;
  }
  printf("IPE: run over, %u requests answered\n", answered);
  report_leaks_and_tell_imc();
  return 0;
}
