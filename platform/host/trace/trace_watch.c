/* trace_watch.c - the monitor's end of the host trace tap. Starting binds the layout's socket
   and claims a slot of the user's switch for the layout; the modules see the switch on their
   next tap call. A monitor that ended without stopping leaves its slot and socket behind: the
   next one finds the socket dead and takes both over. */
#include "zamto_trace_watch.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trace_channel.h"

/* Room for bursts: the modules never wait for the monitor. */
#define RECEIVE_BUFFER_BYTES (4 << 20)

static struct zamto_trace_channel channel;
static int receiver = -1;
static int slot = -1;

/* Whether a monitor still reads the layout's socket. */
static int socket_alive(void) {
  const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  const ssize_t sent = sendto(probe, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL,
                              (const struct sockaddr *)&channel.address, channel.address_len);
  const int err = errno;
  close(probe);
  return sent == 0 || (err != ECONNREFUSED && err != ENOENT);
}

static int bind_receiver(void) {
  if (socket_alive()) {
    errno = EBUSY;
    return -1;
  }
  (void)unlink(channel.address.sun_path);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int size = RECEIVE_BUFFER_BYTES;
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  if (bind(fd, (const struct sockaddr *)&channel.address, channel.address_len) != 0) {
    const int err = errno;
    close(fd);
    errno = err == EADDRINUSE ? EBUSY : err;
    return -1;
  }
  return fd;
}

/* The layout's slot: the one a monitor before left, or a free one; its bit set after it. */
static int claim_slot(void) {
  struct zamto_trace_switch *page = channel.page;
  int claimed = zamto_trace_channel_slot(page, channel.key);
  for (int i = 0; claimed < 0 && i < ZAMTO_TRACE_SLOTS; ++i) {
    uint64_t free_key = 0;
    if (__atomic_compare_exchange_n(&page->keys[i], &free_key, channel.key, 0, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
      claimed = i;
  }
  if (claimed < 0) {
    errno = ENOSPC;
    return -1;
  }
  __atomic_or_fetch(&page->mask, zamto_trace_layout_bit(channel.key), __ATOMIC_SEQ_CST);
  return claimed;
}

/* The mask of the slots still in use. A monitor that claims meanwhile has stored its key
   before it sets its bit, so a mask that changed under the reading is read again. */
static void recompute_mask(void) {
  struct zamto_trace_switch *page = channel.page;
  uint64_t seen = __atomic_load_n(&page->mask, __ATOMIC_SEQ_CST);
  for (;;) {
    uint64_t mask = 0;
    for (int i = 0; i < ZAMTO_TRACE_SLOTS; ++i) {
      const uint64_t key = __atomic_load_n(&page->keys[i], __ATOMIC_SEQ_CST);
      if (key != 0) mask |= zamto_trace_layout_bit(key);
    }
    if (__atomic_compare_exchange_n(&page->mask, &seen, mask, 0, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST))
      return;
  }
}

int zamto_trace_watch_start(void) {
  if (receiver >= 0) {
    errno = EBUSY;
    return -1;
  }
  if (zamto_trace_channel_open(&channel, 1) != 0) return -1;
  receiver = bind_receiver();
  if (receiver < 0) return -1;
  slot = claim_slot();
  if (slot < 0) {
    const int err = errno;
    zamto_trace_watch_stop();
    errno = err;
    return -1;
  }
  return receiver;
}

int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms) {
  for (;;) {
    struct pollfd waiting = {receiver, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready <= 0) return ready;
    struct zamto_trace_wire wire;
    const ssize_t got = recv(receiver, &wire, sizeof(wire), MSG_DONTWAIT);
    if (got < 0 && errno == EAGAIN) continue;
    if (got < 0) return -1;
    /* A probe from a monitor starting, or a stranger's datagram. */
    if (got != (ssize_t)sizeof(wire) || wire.magic != ZAMTO_TRACE_WIRE_MAGIC) continue;
    out->dropped = wire.dropped;
    memcpy(out->process, wire.process, sizeof(out->process));
    out->process[sizeof(out->process) - 1] = '\0';
    out->event = wire.event;
    out->event.name[sizeof(out->event.name) - 1] = '\0';
    return 1;
  }
}

void zamto_trace_watch_stop(void) {
  if (slot >= 0) {
    __atomic_store_n(&channel.page->keys[slot], 0, __ATOMIC_SEQ_CST);
    recompute_mask();
    slot = -1;
  }
  if (receiver >= 0) {
    close(receiver);
    (void)unlink(channel.address.sun_path);
    receiver = -1;
  }
}
