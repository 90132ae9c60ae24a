/* ping_module [imc|ipe] - two modules that talk through the library's queues.
 *
 * ipe: creates IPE's queue, answers one MSG_TYPE_IPE_RUN_PF with MSG_TYPE_IMC_POS_RESP, ends.
 * imc: creates IMC's queue and receives on a registered thread; a 100 ms timer's expiry makes
 *      it send IPE a request, and it ends when the answer arrives. Start ipe first: a send to a
 *      queue nobody created yet returns 22. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "zamto_os_api.h"

/* The tracked allocator records where each block came from. */
#define MSG_ALLOC(src, dst, type, size) zamto_msg_alloc((src), (dst), (type), (size), __FILE__, __LINE__)
#define MSG_FREE(msg) zamto_msg_free((msg), __FILE__, __LINE__)

/* The payload follows the 32-byte header in the same block. */
static char *payload_of(zamto_msg_s_type *msg) { return (char *)(msg + 1); }

static int send_text(uint32 from, uint32 to, int32 type, const char *text) {
  zamto_msg_s_type *msg = MSG_ALLOC(from, to, type, (uint32)strlen(text) + 1);
  if (msg == NULL) return -1;
  memcpy(payload_of(msg), text, strlen(text) + 1);
  return zamto_msg_send(to, msg); /* releases msg whatever the outcome */
}

static void *imc_receiver(void *arg) {
  (void)arg;
  for (;;) {
    zamto_msg_s_type *msg = zamto_msg_receive(ZAMTO_MODULE_IMC);
    if (msg == NULL) continue;
    const int32 type = msg->msg_type;
    if (type == MSG_TYPE_IMC_HEARTBEAT_REQ) { /* the timer's expiry */
      printf("imc: timer expired, asking IPE: %d\n",
             send_text(ZAMTO_MODULE_IMC, ZAMTO_MODULE_IPE, MSG_TYPE_IPE_RUN_PF, "run"));
    } else if (type == MSG_TYPE_IMC_POS_RESP) {
      printf("imc: position %s\n", payload_of(msg));
    }
    MSG_FREE(msg);
    if (type == MSG_TYPE_IMC_POS_RESP) return NULL;
  }
}

static int run_imc(void) {
  if (zamto_msg_queue_create(ZAMTO_MODULE_IMC) != 0) return 1;
  zamto_thread_s_type *thread = zamto_thread_create(0, 0, "imc_receiver");
  if (thread == NULL || zamto_thread_start(thread, imc_receiver, NULL) != 0) return 1;
  zamto_msg_s_type *expiry = MSG_ALLOC(ZAMTO_MODULE_IMC, ZAMTO_MODULE_IMC,
                                       MSG_TYPE_IMC_HEARTBEAT_REQ, 0);
  if (zamto_timer_start(100, ZAMTO_MODULE_IMC, expiry) == NULL) {
    MSG_FREE(expiry); /* a timer that did not start leaves the record with us */
    return 1;
  }
  zamto_thread_wait_for_exit(thread, NULL);
  return 0;
}

static int run_ipe(void) {
  if (zamto_msg_queue_create(ZAMTO_MODULE_IPE) != 0) return 1;
  printf("ipe: ready\n");
  fflush(stdout);
  for (;;) {
    zamto_msg_s_type *msg = zamto_msg_receive(ZAMTO_MODULE_IPE);
    if (msg == NULL) continue;
    const int answered = msg->msg_type == MSG_TYPE_IPE_RUN_PF;
    if (answered) send_text(ZAMTO_MODULE_IPE, msg->src, MSG_TYPE_IMC_POS_RESP, "47.37,8.54");
    MSG_FREE(msg);
    if (answered) return 0;
  }
}

int main(int argc, char **argv) {
  /* A receiver that went away must not end this process on the next send. */
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, NULL, _IOLBF, 0);
  zamto_common_init();
  const int ipe = argc > 1 && strcmp(argv[1], "ipe") == 0;
  const int status = ipe ? run_ipe() : run_imc();
  /* The timer thread releases an expiry's record once its send is done, under the timer
     mutex: taking that mutex waits for it, so the report shows only what is still held. */
  pthread_mutex_lock(&zamto_os_data.timer_mutex);
  pthread_mutex_unlock(&zamto_os_data.timer_mutex);
  zamto_show_leak(); /* the leak report: no block may be left */
  return status;
}
