/* tap_ring.h - a module's trace ring: the memory a host module writes its events into and each
   of its monitors maps. It lives in a sealed memfd of the module's own, so no file operation of
   anyone can shrink it under a writer or a reader, and it is written with atomics only: an event
   costs no system call, and no monitor, stopped or gone, can block or slow its module.

   Every event claims the next position of `head`; a slot keeps the position it holds, so a
   monitor that reads from a position of its own knows exactly which events it got and how many
   were written over before it came to them. The first ZAMTO_TAP_WATCHERS bits of `mask` are the
   module's switch: bit N set while monitor N watches. */
#ifndef ZAMTO_HOST_TAP_RING_H
#define ZAMTO_HOST_TAP_RING_H

#include <stdint.h>

#include "zamto_platform.h"
#include "zamto_trace_watch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZAMTO_TAP_MAGIC 0x5a544133u /* "ZTA3" */
#define ZAMTO_TAP_WATCHERS ZAMTO_TRACE_WATCHERS
#define ZAMTO_TAP_SLOTS 8192u /* a power of two: about 8 ms of a flood, a second of the demo */
/* Whole records, for the watchers that ask for them: a power of two, fewer than events since
   each takes a page; their pages are touched only while such a watcher watches. */
#define ZAMTO_TAP_RECORD_SLOTS 256u
#define ZAMTO_TAP_RECORD_MAX 4096u

/* What a module knows of monitor N. `monitor_pid` is the monitor's (0 until it says), so that
   the module can tell, once a second at most, whether it still lives; `start` the first
   position that monitor reads, `since_ns` when the bit was set or last found alive. */
struct zamto_tap_watcher {
  uint64_t start;
  uint64_t since_ns;
  int32_t monitor_pid;
  uint32_t unused;
};

/* One event. `seq` is 2 * position + 2 once the event at that position is whole, odd while a
   writer fills it. `record` is the position + 1 of the event's whole record in `records`, or 0
   when none was written. */
struct zamto_tap_slot {
  uint64_t seq;
  uint64_t record;
  zamto_platform_trace_event event;
};

/* A send's or receive's whole record; `seq` as for an event. */
struct zamto_tap_record_slot {
  uint64_t seq;
  uint64_t size;
  uint64_t words[ZAMTO_TAP_RECORD_MAX / 8];
};

struct zamto_tap_ring {
  uint32_t magic;
  uint32_t slot_count;
  /* The program's name as the module gives it (under an emulator the kernel names the
     emulator); shown beside the kernel's pid, so a module can misname only itself. */
  char process[16];
  uint64_t mask;
  uint64_t record_mask; /* bit N set while monitor N wants whole records */
  struct zamto_tap_watcher watchers[ZAMTO_TAP_WATCHERS];
  /* Apart from what every unwatched call reads. */
  __attribute__((aligned(64))) uint64_t head;
  __attribute__((aligned(64))) uint64_t record_head;
  __attribute__((aligned(64))) struct zamto_tap_slot slots[ZAMTO_TAP_SLOTS];
  struct zamto_tap_record_slot records[ZAMTO_TAP_RECORD_SLOTS];
};

static inline uint64_t zamto_tap_whole(uint64_t position) { return 2 * position + 2; }

/* The memfd's name: the layout's key in hex, which a monitor looks for among a process's
   descriptors ("/memfd:zamto-tap-KEY (deleted)"). */
#define ZAMTO_TAP_MEMFD_PREFIX "zamto-tap-"

/* The layout's key: the user, the pid namespace and the pipe prefix, so that only the modules
   that talk to each other, and whose pids their monitors see, meet the same monitors; never 0. */
uint64_t zamto_tap_layout_key(void);

/* Monitor N's abstract socket name for the layout with this key, with its length for bind and
   connect: it vanishes with its monitor, however that ends, and no file stands for it. */
struct sockaddr_un;
unsigned zamto_tap_monitor_address(uint64_t key, int n, struct sockaddr_un *address);
/* The name monitor N also holds, as a datagram socket, while it wants whole records: a module
   asks for it before it sets the monitor's bit, so that no event of that monitor's lacks its
   record. */
unsigned zamto_tap_records_address(uint64_t key, int n, struct sockaddr_un *address);

/* What a module sends a monitor on registering, with its memfd beside it. */
struct zamto_tap_hello {
  uint32_t magic;
  int32_t fd; /* the memfd's number in the module, by which the monitor sees it still live */
};

/* Makes this process's ring: a memfd named for the layout, sized, sealed against any change of
   size, mapped at *ring. Returns its descriptor, or -1. */
int zamto_tap_ring_create(uint64_t key, struct zamto_tap_ring **ring);

/* Maps a ring that another process made, when fd is one: a memfd sealed against shrinking, of
   the ring's size, with its magic. Returns null otherwise; the caller keeps fd. */
struct zamto_tap_ring *zamto_tap_ring_map(int fd);

/* Writes `size` bytes of a record (at most ZAMTO_TAP_RECORD_MAX) at the next record position;
   returns the reference an event keeps of it. */
uint64_t zamto_tap_ring_write_record(struct zamto_tap_ring *ring, const void *record,
                                     uint32_t size);

/* Writes the event at the next position, with the reference of its record (0: none). */
void zamto_tap_ring_write(struct zamto_tap_ring *ring, const zamto_platform_trace_event *event,
                          uint64_t record);

enum zamto_tap_read { ZAMTO_TAP_READ_WHOLE, ZAMTO_TAP_READ_NOT_YET, ZAMTO_TAP_READ_LOST };
/* The event at `position`: whole (copied to *out, its record's reference to *record), not yet
   written, or written over. */
enum zamto_tap_read zamto_tap_ring_read(const struct zamto_tap_ring *ring, uint64_t position,
                                        zamto_platform_trace_event *out, uint64_t *record);

/* The record an event refers to: its size (at most ZAMTO_TAP_RECORD_MAX) with its bytes copied
   to out, or 0 when it was written over before it could be read. */
uint32_t zamto_tap_ring_read_record(const struct zamto_tap_ring *ring, uint64_t record,
                                    unsigned char out[ZAMTO_TAP_RECORD_MAX]);

/* Sends `data` with descriptor fd on the connected socket, without waiting; 0 or -1. */
int zamto_tap_send_memory(int socket_fd, int fd, const void *data, unsigned size);
/* Receives what zamto_tap_send_memory sent: up to size bytes of data, their count in *got (-1
   when nothing was received), and returns the descriptor that came with them, or -1. */
int zamto_tap_receive_memory(int socket_fd, void *data, unsigned size, int *got);

#ifdef __cplusplus
}
#endif

#endif /* ZAMTO_HOST_TAP_RING_H */
