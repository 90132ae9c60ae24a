/* trace_tap.c - a module's end of the host trace tap. The switch is one word of the user's
   shared page, read on every tap call; only while it has this layout's bit, and a monitor
   holds the layout's slot, does an event go further: one non-blocking message on this
   process's connection to the monitor (a sequenced-packet socket, so each event arrives whole
   and the socket's send buffer takes bursts). A message that does not go (the monitor is slow,
   or gone without saying so) is counted, and the count rides with the next one that goes. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trace_channel.h"

/* Kept clear of the low descriptors, so that a module's later descriptors (the ones its log
   lines show) are numbered as they are when nobody watches. */
#define LINK_DESCRIPTOR_FLOOR 512

static const uint64_t never_watched = 0;
/* Points at the page's mask once the channel is open. */
static const uint64_t *switch_word = &never_watched;
static uint64_t layout_bit;
static struct zamto_trace_channel channel;
static pthread_once_t open_once = PTHREAD_ONCE_INIT;

/* The connection to the monitor, -1 before one is made; `connected` once it is. Under
   link_mutex, which nothing else is taken under. */
static pthread_mutex_t link_mutex = PTHREAD_MUTEX_INITIALIZER;
static int link_fd = -1;
static int connected;
static uint32_t dropped;

static void close_link(void) {
  if (link_fd >= 0) close(link_fd);
  link_fd = -1;
  connected = 0;
}

/* A fork may come while another thread sends: the child starts with the lock free and makes
   a connection of its own. */
static void before_fork(void) { pthread_mutex_lock(&link_mutex); }
static void after_fork_in_parent(void) { pthread_mutex_unlock(&link_mutex); }
static void after_fork_in_child(void) {
  close_link();
  pthread_mutex_unlock(&link_mutex);
}

static void open_channel(void) {
  if (zamto_trace_channel_open(&channel, 0) != 0) return;
  layout_bit = zamto_trace_layout_bit(channel.key);
  (void)pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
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

/* Connects when not connected: one non-blocking connect, on a socket kept for the next try
   when it fails, so that a monitor gone without stopping costs one failed call per event. */
static int link_ready(void) {
  if (link_fd < 0) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    link_fd = fcntl(fd, F_DUPFD_CLOEXEC, LINK_DESCRIPTOR_FLOOR);
    if (link_fd < 0) link_fd = fd;
    else close(fd);
  }
  if (!connected)
    connected = connect(link_fd, (const struct sockaddr *)&channel.address,
                        channel.address_len) == 0;
  return connected;
}

static int send_on_link(const struct zamto_trace_wire *wire) {
  return link_ready() &&
         send(link_fd, wire, sizeof(*wire), MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t)sizeof(*wire);
}

void zamto_platform_trace_emit(const zamto_platform_trace_event *event) {
  if (channel.page == NULL) return;
  const int err = errno;
  struct zamto_trace_wire wire;
  memset(&wire, 0, sizeof(wire));
  wire.magic = ZAMTO_TRACE_WIRE_MAGIC;
  strncpy(wire.process, program_invocation_short_name, sizeof(wire.process) - 1);
  wire.event = *event;

  pthread_mutex_lock(&link_mutex);
  wire.dropped = dropped;
  int sent = send_on_link(&wire);
  /* A full buffer keeps the connection; one to a monitor that went away is made afresh, for
     the monitor that may have come since. */
  if (!sent && connected && errno != EAGAIN) {
    close_link();
    sent = send_on_link(&wire);
  }
  if (sent) dropped = 0;
  else ++dropped;
  pthread_mutex_unlock(&link_mutex);
  errno = err;
}
