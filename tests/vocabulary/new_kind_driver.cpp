// Built by new_kind_test.sh against a copy of the sources whose trace vocabulary has one kind
// more, PROBE, and no other edit: prints what the monitor's line, its JSON and the device's
// trace names make of an event of it, and writes its timeline to argv[1].
#include <stdio.h>
#include <string.h>

#include "timeline.h"
#include "trace_event_format.h"
#include "zamto_os_api.h"
#include "zamto_trace_kinds.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  zamto_msg::HeldEvent held;
  memset(&held.delivery, 0, sizeof(held.delivery));
  zamto_platform_trace_event &e = held.delivery.event;
  e.kind = ZAMTO_TRACE_PROBE;
  e.pid = held.delivery.pid = 4242;
  e.tid = 4242;
  e.ts_ns = 1000000000;
  e.module = e.queue = ZAMTO_MODULE_IPE;
  e.value = 7;
  strcpy(held.delivery.process, "probe_module");
  printf("line %s\n", zamto_msg::event_line(held, 0).c_str());
  printf("json %s\n", zamto_msg::event_json(held, 0).c_str());
  printf("device %s\n", zamto_trace_kind_name(ZAMTO_TRACE_PROBE));
  FILE *file = fopen(argv[1], "w");
  if (file == nullptr) return 1;
  zamto_msg::Timeline timeline(file, 0, 1, "/probe/zamto_pipe_", 0);
  timeline.add(held.delivery);
  const bool closed = timeline.close();
  return fclose(file) == 0 && closed ? 0 : 1;
}
