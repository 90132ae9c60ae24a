#include "commands.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "queue_probe.h"
#include "record_format.h"
#include "vocabulary.h"

namespace zamto_msg {
namespace {

// Milliseconds since the epoch: 5 s and 250000 us give 5250. Widening tv_sec before the
// multiplication keeps the product from overflowing where time_t has 32 bits.
long long wall_ms() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

}  // namespace

int list_names(bool json) {
  const char *separator = "";
  if (json) printf("{\"modules\":[");
  else printf("modules (id, queue, name):\n");
  for (const Module &module : all_modules()) {
    if (json)
      printf("%s{\"id\":%u,\"queue\":%d,\"name\":\"%s\"}", separator, module.id,
             module.queue_index, module.name);
    else
      printf("  0x%03x  %d  %s\n", module.id, module.queue_index, module.name);
    separator = ",";
  }
  // The loop above left a comma behind; without this reset the second array would start with one.
  separator = "";
  if (json) printf("],\"message_types\":[");
  else printf("message types (value, name):\n");
  for (const MessageType &type : all_message_types()) {
    if (json) printf("%s{\"value\":%d,\"name\":\"%s\"}", separator, type.value, type.name);
    else printf("  %4d  %s\n", type.value, type.name);
    separator = ",";
  }
  if (json) printf("]}\n");
  return zamto_tool::kExitOk;
}

int send_prepared(const zamto_tool::Tool &tool, uint32 to, zamto_msg_s_type *msg) {
  if (zamto_msg_send(to, msg) == 0) return zamto_tool::kExitOk;
  // Said here, not left to the library's log, which ANDROID_LOG_TAGS may silence.
  const std::string path = pipe_path(to);
  const int state = queue_reader_state(path);
  const char *why = state == ENOENT ? " (no pipe: the module is not running)"
                    : state == ENXIO ? " (no reader: the module went away)"
                                     : "";
  fprintf(stderr, "%s: %s: not sent to %s: %s%s\n", tool.name, path.c_str(),
          module_label(to).c_str(),
          state != 0 ? strerror(state) : "the module holds its queue, but the write failed", why);
  return zamto_tool::kExitFailure;
}

void start_sending() {
  // A receiver that went away then fails the send instead of ending this process.
  signal(SIGPIPE, SIG_IGN);
  zamto_common_init();
}

int send_record(const zamto_tool::Tool &tool, const Outgoing &out) {
  start_sending();
  zamto_msg_s_type *msg = zamto_msg_alloc(out.from, out.to, out.type,
                                          static_cast<uint32>(out.payload.size()), __FILE__,
                                          __LINE__);
  if (msg == nullptr) {
    fprintf(stderr, "%s: no memory for the record\n", tool.name);
    return zamto_tool::kExitFailure;
  }
  memcpy(msg + 1, out.payload.data(), out.payload.size());
  return send_prepared(tool, out.to, msg);
}

int listen(const zamto_tool::Tool &tool, uint32 module, const ListenOptions &options) {
  // With line buffering each record leaves at its newline, even when standard output is a pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  zamto_common_init();
  const std::string path = pipe_path(module);
  // Creating the queue remakes its pipe: a module holding it would wait on the old one for
  // ever, and its senders' records would come here.
  if (!options.take_over && queue_reader_state(path) == 0) {
    fprintf(stderr, "%s: %s: the queue of %s is held by a running process (--take-over takes it)\n",
            tool.name, path.c_str(), module_label(module).c_str());
    return zamto_tool::kExitFailure;
  }
  zamto_msg_queue_create(module);
  // The position of the id's lowest set bit picks the descriptor slot, so id 0x2 looks at slot 1.
  // An id of 0 must not get here, as __builtin_ctz(0) is undefined.
  if (zamto_os_data.msg_queue_rd_fd[__builtin_ctz(module)] == -1) {
    fprintf(stderr, "%s: %s: cannot open the queue of %s (the log above says why)\n", tool.name,
            path.c_str(), module_label(module).c_str());
    return zamto_tool::kExitFailure;
  }
  fprintf(stderr, "%s: listening as %s on %s\n", tool.name, module_label(module).c_str(),
          path.c_str());
  // Only printed records count: with a count of 2, a refused record between two good ones does not
  // end the loop early. A count of 0 never ends it.
  for (long received = 0; options.count == 0 || received < options.count;) {
    zamto_msg_s_type *msg = zamto_msg_receive(module);
    if (msg == nullptr) {
      fprintf(stderr, "%s: a record was refused (the log above says why), listening on\n",
              tool.name);
      continue;
    }
    const long long now = wall_ms();
    printf("%s\n", (options.json ? record_json(*msg, now) : record_line(*msg, now)).c_str());
    zamto_msg_free(msg, __FILE__, __LINE__);
    ++received;
  }
  return zamto_tool::kExitOk;
}

}  // namespace zamto_msg
