/* trace_watch.c - the monitor's end of the host trace tap. Starting listens on the layout's
   socket and claims a slot of the user's switch for the layout; each module connects on its
   next tap call. A monitor that ended without stopping leaves its slot and socket behind: the
   next one finds nobody listening and takes both over. */
#define _GNU_SOURCE
#include "zamto_trace_watch.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trace_channel.h"

#define LISTEN_BACKLOG 64
#define MAX_MODULES 256

static struct zamto_trace_channel channel;
static int listener = -1;
static int slot = -1;
/* listener first, then one entry per connected module process. */
static struct pollfd watched[1 + MAX_MODULES];
static int watched_count;
static int cursor; /* the module looked at first next time, so that none is starved */

/* Whether a monitor still listens on the socket of the layout with this key. */
static int socket_alive(uint64_t key) {
  struct sockaddr_un address;
  zamto_trace_channel_address(&channel, key, &address);
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  const int answered =
      connect(probe, (const struct sockaddr *)&address, (socklen_t)sizeof(address)) == 0;
  const int err = errno;
  close(probe);
  return answered || (err != ECONNREFUSED && err != ENOENT);
}

static int listen_on_layout(void) {
  if (socket_alive(channel.key)) {
    errno = EBUSY;
    return -1;
  }
  (void)unlink(channel.address.sun_path);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, (const struct sockaddr *)&channel.address, channel.address_len) != 0 ||
      listen(fd, LISTEN_BACKLOG) != 0) {
    const int err = errno;
    close(fd);
    errno = err == EADDRINUSE ? EBUSY : err;
    return -1;
  }
  return fd;
}

/* Takes slot i from `from` (0: free) for this layout. */
static int take_slot(int i, uint64_t from) {
  return __atomic_compare_exchange_n(&channel.page->keys[i], &from, channel.key, 0,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

/* Takes the slot of a layout whose monitor ended without stopping; -1 when every one lives. */
static int take_abandoned_slot(void) {
  for (int i = 0; i < ZAMTO_TRACE_SLOTS; ++i) {
    const uint64_t key = __atomic_load_n(&channel.page->keys[i], __ATOMIC_SEQ_CST);
    if (key == 0 || socket_alive(key) || !take_slot(i, key)) continue;
    struct sockaddr_un left;
    zamto_trace_channel_address(&channel, key, &left);
    (void)unlink(left.sun_path);
    return i;
  }
  return -1;
}

/* The layout's slot: the one a monitor before left, a free one or an abandoned one; its bit
   set after it. */
static int claim_slot(void) {
  struct zamto_trace_switch *page = channel.page;
  int claimed = zamto_trace_channel_slot(page, channel.key);
  for (int i = 0; claimed < 0 && i < ZAMTO_TRACE_SLOTS; ++i)
    if (take_slot(i, 0)) claimed = i;
  if (claimed < 0) claimed = take_abandoned_slot();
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
  if (listener >= 0) {
    errno = EBUSY;
    return -1;
  }
  if (zamto_trace_channel_open(&channel, 1) != 0) return -1;
  listener = listen_on_layout();
  if (listener < 0) return -1;
  watched[0] = (struct pollfd){listener, POLLIN, 0};
  watched_count = 1;
  slot = claim_slot();
  if (slot < 0) {
    const int err = errno;
    zamto_trace_watch_stop();
    errno = err;
    return -1;
  }
  return listener;
}

static void take_connection(void) {
  const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (watched_count == 1 + MAX_MODULES) {
    close(fd);
    return;
  }
  watched[watched_count++] = (struct pollfd){fd, POLLIN, 0};
}

/* Closed ones are left at -1 (which poll skips) until the next wait. */
static void close_connection(int i) {
  close(watched[i].fd);
  watched[i].fd = -1;
}

static void forget_closed(void) {
  int kept = 1;
  for (int i = 1; i < watched_count; ++i)
    if (watched[i].fd >= 0) watched[kept++] = watched[i];
  watched_count = kept;
}

/* One event from the module at entry i: 1, or 0 when it had none whole to give. */
static int read_event(int i, zamto_trace_delivery *out) {
  struct zamto_trace_wire wire;
  const ssize_t got = recv(watched[i].fd, &wire, sizeof(wire), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (got <= 0) {
    close_connection(i);
    return 0;
  }
  /* A stranger's message: the socket is this user's alone, but keep to whole events. */
  if (got != (ssize_t)sizeof(wire) || wire.magic != ZAMTO_TRACE_WIRE_MAGIC) return 0;
  out->dropped = wire.dropped;
  memcpy(out->process, wire.process, sizeof(out->process));
  out->process[sizeof(out->process) - 1] = '\0';
  out->event = wire.event;
  out->event.name[sizeof(out->event.name) - 1] = '\0';
  return 1;
}

int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms) {
  for (;;) {
    forget_closed();
    const int ready = poll(watched, (nfds_t)watched_count, timeout_ms);
    if (ready <= 0) return ready;
    const int modules = watched_count - 1;
    for (int k = 0; k < modules; ++k) {
      const int i = 1 + (cursor + k) % modules;
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      watched[i].revents = 0;
      if (read_event(i, out)) {
        cursor = i % modules;
        return 1;
      }
    }
    if (watched[0].revents & POLLIN) take_connection();
  }
}

void zamto_trace_watch_stop(void) {
  if (slot >= 0) {
    __atomic_store_n(&channel.page->keys[slot], 0, __ATOMIC_SEQ_CST);
    recompute_mask();
    slot = -1;
  }
  for (int i = 1; i < watched_count; ++i)
    if (watched[i].fd >= 0) close(watched[i].fd);
  if (listener >= 0) {
    close(listener);
    (void)unlink(channel.address.sun_path);
    listener = -1;
  }
  watched_count = 0;
}
