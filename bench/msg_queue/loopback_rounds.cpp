// loopback_rounds - sends COUNT records of SIZE bytes to this process's own queue and receives
// each back, nothing else: a fixed workload for counting the instructions of a send and a receive
// (the wall clock of a shared machine is too noisy to show a few dozen instructions).
//   valgrind --tool=callgrind build-rel/bench/msg_queue/loopback_rounds [COUNT [SIZE]]
//   callgrind_annotate --inclusive=yes callgrind.out.PID | grep -E 'zamto_msg_(send|receive)'
// and divide by COUNT + 1 (one round warms up).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "library_env.h"
#include "zamto_os_api.h"

namespace {

constexpr uint32 kOverhead = 40;
constexpr uint32 kQueue = ZAMTO_MODULE_IMC;

bool round_trip(uint32 size) {
  zamto_msg_s_type *msg = zamto_msg_alloc(kQueue, kQueue, 0, size - kOverhead, __FILE__, __LINE__);
  if (msg == nullptr || zamto_msg_send(kQueue, msg) != 0) return false;
  zamto_msg_s_type *back = zamto_msg_receive(kQueue);
  if (back == nullptr) return false;
  zamto_msg_free(back, __FILE__, __LINE__);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const long count = argc > 1 ? atol(argv[1]) : 100000;
  const long size = argc > 2 ? atol(argv[2]) : 40;
  if (count < 1 || size < kOverhead || size > ZAMTO_MSG_MAX_SIZE) {
    fprintf(stderr, "usage: loopback_rounds [COUNT [SIZE %u..%u]]\n", kOverhead,
            ZAMTO_MSG_MAX_SIZE);
    return 2;
  }
  char dir[] = "/tmp/zamto-loopback-XXXXXX";
  if (mkdtemp(dir) == nullptr) return perror("mkdtemp"), 1;
  zamto_test::start_library(dir, 0);
  const std::string pipe = std::string(dir) + "/zamto_pipe_0";
  (void)zamto_msg_queue_create(kQueue);  // a group it cannot grant does not stop the queue
  bool ok = true;
  for (long i = 0; ok && i <= count; ++i) ok = round_trip(static_cast<uint32>(size));
  unlink(pipe.c_str());
  rmdir(dir);
  if (!ok) fprintf(stderr, "loopback_rounds: a record was lost\n");
  return ok ? 0 : 1;
}
