/* trace_tap.c - a module's end of the host trace tap. The switch is one word of the user's
   shared page, read on every tap call; only while it is set does an event go further, and only
   when a monitor watches this process's layout is it sent: one non-blocking datagram to the
   monitor's socket. A datagram that does not go (the monitor is slow, or gone without saying
   so) is counted, and the count rides with the next one that goes. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trace_channel.h"

static const uint64_t never_watched = 0;
/* Points at the page's mask once the channel is open. */
static const uint64_t *switch_word = &never_watched;
static uint64_t layout_bit;
static struct zamto_trace_channel channel;
static pthread_once_t open_once = PTHREAD_ONCE_INIT;

static int sender = -1;
static pthread_once_t sender_once = PTHREAD_ONCE_INIT;
static uint32_t dropped;

static void open_channel(void) {
  if (zamto_trace_channel_open(&channel, 0) != 0) return;
  layout_bit = zamto_trace_layout_bit(channel.key);
  __atomic_store_n(&switch_word, &channel.page->mask, __ATOMIC_RELEASE);
}

void zamto_platform_trace_open(void) {
  const int err = errno;
  pthread_once(&open_once, open_channel);
  errno = err;
}

int zamto_platform_trace_watched(void) {
  const uint64_t mask = __atomic_load_n(__atomic_load_n(&switch_word, __ATOMIC_ACQUIRE),
                                        __ATOMIC_RELAXED);
  /* Another layout's monitor may share the bit. */
  return (mask & layout_bit) != 0 && zamto_trace_channel_slot(channel.page, channel.key) >= 0;
}

/* Kept clear of the low descriptors, so that a module's later descriptors (the ones its log
   lines show) are numbered as they are when nobody watches. */
#define SENDER_DESCRIPTOR_FLOOR 512

static void open_sender(void) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, SENDER_DESCRIPTOR_FLOOR);
  if (high < 0) {
    sender = fd;
    return;
  }
  close(fd);
  sender = high;
}

void zamto_platform_trace_emit(const zamto_platform_trace_event *event) {
  const int err = errno;
  if (channel.page != NULL) {
    pthread_once(&sender_once, open_sender);
    struct zamto_trace_wire wire;
    memset(&wire, 0, sizeof(wire));
    wire.magic = ZAMTO_TRACE_WIRE_MAGIC;
    wire.dropped = __atomic_exchange_n(&dropped, 0, __ATOMIC_RELAXED);
    strncpy(wire.process, program_invocation_short_name, sizeof(wire.process) - 1);
    wire.event = *event;
    const ssize_t sent =
        sender < 0 ? -1
                   : sendto(sender, &wire, sizeof(wire), MSG_DONTWAIT | MSG_NOSIGNAL,
                            (const struct sockaddr *)&channel.address, channel.address_len);
    if (sent != (ssize_t)sizeof(wire)) __atomic_add_fetch(&dropped, wire.dropped + 1, __ATOMIC_RELAXED);
  }
  errno = err;
}
