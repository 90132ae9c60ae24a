/* trace_channel.h - where a host's modules and their monitor meet: one switch page per user
   (/dev/shm/zamto-trace-UID/switch) and one listening socket per watched queue layout, beside
   it. A layout is the platform's pipe prefix: the modules that talk to each other share it, and
   a monitor watches exactly them. */
#ifndef ZAMTO_HOST_TRACE_CHANNEL_H
#define ZAMTO_HOST_TRACE_CHANNEL_H

#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "zamto_platform.h"

#define ZAMTO_TRACE_SLOTS 16
#define ZAMTO_TRACE_WIRE_MAGIC 0x5a545231u /* "ZTR1" */

/* The shared page. Each slot in use holds the key of a layout that a monitor watches; `mask`
   has the bit of each such key (zamto_trace_layout_bit), so that a module tells with one load
   whether its layout may be watched, and only then looks for its key among the slots. */
struct zamto_trace_switch {
  uint64_t mask;
  uint64_t keys[ZAMTO_TRACE_SLOTS];
};

/* One event as it travels to the monitor. */
struct zamto_trace_wire {
  uint32_t magic;
  uint32_t dropped; /* events the sender could not deliver since its last one delivered */
  char process[16]; /* the sending process's name */
  zamto_platform_trace_event event;
};

/* This process's view of the channel. */
struct zamto_trace_channel {
  struct zamto_trace_switch *page; /* null when the page cannot be had */
  char folder[64];                 /* the user's folder */
  uint64_t key;                    /* this process's layout; never 0 */
  struct sockaddr_un address;      /* the layout's monitor socket */
  socklen_t address_len;
};

/* Maps the user's switch page (made when missing, refused when it or its folder is not this
   user's alone) and names this layout's socket. Returns 0, or -1 with errno. */
int zamto_trace_channel_open(struct zamto_trace_channel *channel, int writable);

/* The monitor socket's address of the layout with this key. */
void zamto_trace_channel_address(const struct zamto_trace_channel *channel, uint64_t key,
                                 struct sockaddr_un *address);

/* The slot holding key, or -1. */
int zamto_trace_channel_slot(const struct zamto_trace_switch *page, uint64_t key);

static inline uint64_t zamto_trace_layout_bit(uint64_t key) { return 1ull << (key % 64); }

#endif /* ZAMTO_HOST_TRACE_CHANNEL_H */
