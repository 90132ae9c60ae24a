// The receive path on arbitrary bytes in a queue's pipe. Each input is written into the pipe as
// a hostile writer would, and received until the pipe is empty: no record returned is shorter
// than its header, carries a bad watermark or claims a payload beyond itself (the fuzzer reads
// every byte a module could read, so AddressSanitizer sees an overrun), and no receive waits for
// bytes that were never written. A good record sent after the garbage is received intact, and
// the tracked-memory table is back where it started.
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <android/log.h>

#include "zamto_os_api.h"

namespace {

constexpr uint32 kQueue = ZAMTO_MODULE_IWSS;
constexpr int kQueueIndex = 5;
constexpr uint32 kHeaderAndGap = 40;
// Leaves room in the pipe for the good record after the garbage.
constexpr size_t kMostGarbage = 32 * 1024;

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "msg_receive_fuzz: %s\n", what);
    abort();
  }
}

void drop_line(const struct __android_logger_data *, const char *) {}

struct Queue {
  int rd_fd = -1;
  int wr_fd = -1;
  uint64 watermark = 0;
};

const Queue &queue() {
  static const Queue q = [] {
    Queue made;
    zamto_common_init();
    zamto_conf.DEBUG_LEVEL = 1;  // every refusal's line is formatted, then dropped
    __android_log_set_logger(drop_line);
    char dir[] = "/tmp/zamto-msg-receive-fuzz-XXXXXX";
    require(mkdtemp(dir) != nullptr, "no folder for the pipe");
    snprintf(zamto_conf.PIPE_NAME_PREFIX, sizeof(zamto_conf.PIPE_NAME_PREFIX), "%s/p", dir);
    require(zamto_msg_queue_create(kQueue) != -1, "queue not created");
    made.rd_fd = zamto_os_data.msg_queue_rd_fd[kQueueIndex];
    made.wr_fd = zamto_os_data.msg_queue_wr_fd[kQueueIndex];
    zamto_msg_s_type *sealed = zamto_msg_alloc(1, 2, 3, 0, __FILE__, __LINE__);
    made.watermark = sealed->padding;
    zamto_msg_free(sealed, __FILE__, __LINE__);
    return made;
  }();
  return q;
}

bool pipe_has_data(int fd) {
  struct pollfd waiting = {fd, POLLIN, 0};
  return poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

int live_blocks() {
  int count = 0;
  for (const zamto_mem_entry_s_type &entry : zamto_os_data.mem_table) count += entry.in_use;
  return count;
}

// Reads every byte a module may read: the whole record, and payload_size bytes at either of the
// two places a payload may start.
void check_returned(const zamto_msg_s_type *msg, uint64 watermark) {
  require(msg->msg_size >= ZAMTO_MSG_HDR_SIZE, "record shorter than its header");
  require(msg->msg_size <= ZAMTO_MSG_MAX_SIZE, "record above the size limit");
  require(msg->padding == watermark, "record with a bad watermark");
  require(msg->payload_size == 0 || msg->payload_size + kHeaderAndGap <= msg->msg_size,
          "payload beyond its record");
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(msg);
  volatile unsigned sum = 0;
  for (uint32 i = 0; i < msg->msg_size; ++i) sum = sum + bytes[i];
  for (uint32 i = 0; i < msg->payload_size; ++i)
    sum = sum + bytes[ZAMTO_MSG_HDR_SIZE + i] + bytes[kHeaderAndGap + i];
}

// A good record whose size and payload come from the input, sent and received back intact.
void exchange_good_record(const uint8_t *data, size_t size) {
  const uint32 payload = size > 0 ? (data[0] | (size > 1 ? data[1] << 8 : 0)) % 4057 : 0;
  zamto_msg_s_type *msg = zamto_msg_alloc(ZAMTO_MODULE_IMC, kQueue, MSG_TYPE_IWMM_IWSS_REQ_START,
                                          payload, __FILE__, __LINE__);
  require(msg != nullptr, "no record for the good send");
  unsigned char *body = reinterpret_cast<unsigned char *>(msg) + kHeaderAndGap;
  for (uint32 i = 0; i < payload; ++i) body[i] = size > 0 ? data[i % size] : 0;
  unsigned char sent[ZAMTO_MSG_MAX_SIZE];
  const uint32 sent_size = msg->msg_size;
  memcpy(sent, msg, sent_size);
  require(zamto_msg_send(kQueue, msg) == 0, "good record not sent");

  require(pipe_has_data(queue().rd_fd), "good record not in the pipe");
  zamto_msg_s_type *got = zamto_msg_receive(kQueue);
  require(got != nullptr, "good record after garbage not received");
  require(got->msg_size == sent_size && memcmp(got, sent, sent_size) == 0,
          "good record after garbage received damaged");
  zamto_msg_free(got, __FILE__, __LINE__);
  require(!pipe_has_data(queue().rd_fd), "bytes left behind the good record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Queue &q = queue();
  if (size > kMostGarbage) return -1;  // not added to the corpus
  const int blocks = live_blocks();
  if (size > 0) require(write(q.wr_fd, data, size) == static_cast<ssize_t>(size), "short write");

  // Each receive takes at least one byte, so this ends; each one finds bytes to read, so none
  // may block.
  while (pipe_has_data(q.rd_fd)) {
    zamto_msg_s_type *msg = zamto_msg_receive(kQueue);
    if (msg == nullptr) continue;
    check_returned(msg, q.watermark);
    zamto_msg_free(msg, __FILE__, __LINE__);
  }
  exchange_good_record(data, size);
  require(live_blocks() == blocks, "tracked memory not back at its start");
  return 0;
}
