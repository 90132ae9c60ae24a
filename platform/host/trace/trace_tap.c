/* trace_tap.c - a module's end of the host trace tap. At start-up the module makes its ring
   (tap_ring.h) and hands it to every monitor of its layout that is listening; a monitor that
   starts later finds the ring among the module's descriptors. From then on an event is written
   into the ring with atomics, while some monitor's bit is set, and nothing else: no system call,
   no lock, no wait. A monitor that ends without saying so leaves its bit set; the module clears
   it within a second, when it finds the monitor's process gone. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "tap_ring.h"

/* How long a watcher's bit stands before the module asks whether its monitor still lives. */
#define LIVENESS_CHECK_NS 1000000000ull

static const uint64_t never_watched = 0;
/* Points at the ring's mask once the ring is made. */
static const uint64_t *switch_word = &never_watched;
static struct zamto_tap_ring *ring;
static int ring_fd = -1;
static pthread_once_t open_once = PTHREAD_ONCE_INIT;

static uint64_t now_ns(void) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

/* Whether monitor n holds its records name: it wants each send's and receive's record. */
static int wants_records(uint64_t key, int n) {
  struct sockaddr_un address;
  const socklen_t length = (socklen_t)zamto_tap_records_address(key, n, &address);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int found = connect(fd, (const struct sockaddr *)&address, length) == 0;
  close(fd);
  return found;
}

/* Sets monitor n's bit, from the next event on, and first its records bit when it wants them. */
static void watch_by(uint64_t key, int n, int32_t monitor_pid) {
  struct zamto_tap_watcher *w = &ring->watchers[n];
  __atomic_store_n(&w->start, __atomic_load_n(&ring->head, __ATOMIC_ACQUIRE), __ATOMIC_RELAXED);
  __atomic_store_n(&w->since_ns, now_ns(), __ATOMIC_RELAXED);
  __atomic_store_n(&w->monitor_pid, monitor_pid, __ATOMIC_RELAXED);
  if (wants_records(key, n)) __atomic_or_fetch(&ring->record_mask, 1ull << n, __ATOMIC_SEQ_CST);
  __atomic_or_fetch(&ring->mask, 1ull << n, __ATOMIC_SEQ_CST);
}

/* Hands the ring to monitor n when one of this user listens there. A monitor too busy to take
   the connection now finds the ring by itself; its bit is set either way, so that it misses
   none of the events from here on. */
static void register_with(uint64_t key, int n) {
  struct sockaddr_un address;
  const socklen_t length = (socklen_t)zamto_tap_monitor_address(key, n, &address);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, (const struct sockaddr *)&address, length) == 0) {
    struct ucred peer;
    socklen_t peer_size = sizeof(peer);
    /* Anyone may bind an abstract name: the ring goes only to this user's own monitor. */
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 &&
        peer.uid == getuid()) {
      watch_by(key, n, peer.pid);
      const struct zamto_tap_hello hello = {ZAMTO_TAP_MAGIC, ring_fd};
      (void)zamto_tap_send_memory(fd, ring_fd, &hello, sizeof(hello));
    }
  } else if (errno == EAGAIN) {
    watch_by(key, n, 0);
  }
  close(fd);
}

static void make_ring(void) {
  const uint64_t key = zamto_tap_layout_key();
  ring_fd = zamto_tap_ring_create(key, &ring);
  if (ring_fd < 0) return;
  for (int n = 0; n < ZAMTO_TAP_WATCHERS; ++n) register_with(key, n);
  __atomic_store_n(&switch_word, &ring->mask, __ATOMIC_RELEASE);
}

/* The child of a fork shares the parent's ring mapping: it makes its own, so that no event of
   it is taken for the parent's. */
static void after_fork_in_child(void) {
  __atomic_store_n(&switch_word, &never_watched, __ATOMIC_RELEASE);
  if (ring != NULL) munmap(ring, sizeof(*ring));
  if (ring_fd >= 0) close(ring_fd);
  ring = NULL;
  ring_fd = -1;
  make_ring();
}

static void open_tap(void) {
  (void)pthread_atfork(NULL, NULL, after_fork_in_child);
  make_ring();
}

void zamto_platform_trace_open(void) {
  const int err = errno;
  pthread_once(&open_once, open_tap);
  errno = err;
}

int zamto_platform_trace_watched(void) {
  return __atomic_load_n(__atomic_load_n(&switch_word, __ATOMIC_ACQUIRE), __ATOMIC_RELAXED) != 0;
}

/* Clears the bit of each watcher whose monitor is gone, asking at most once a second. */
static void forget_gone_watchers(uint64_t mask, uint64_t ts_ns) {
  for (int n = 0; n < ZAMTO_TAP_WATCHERS; ++n) {
    struct zamto_tap_watcher *w = &ring->watchers[n];
    if ((mask & (1ull << n)) == 0) continue;
    uint64_t since = __atomic_load_n(&w->since_ns, __ATOMIC_RELAXED);
    if (ts_ns < since + LIVENESS_CHECK_NS) continue;
    if (!__atomic_compare_exchange_n(&w->since_ns, &since, ts_ns, 0,
                                     __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      continue; /* another thread asks */
    const int32_t pid = __atomic_load_n(&w->monitor_pid, __ATOMIC_RELAXED);
    /* 0: a monitor that never took the ring in a whole second. */
    if (pid == 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
      __atomic_and_fetch(&ring->record_mask, ~(1ull << n), __ATOMIC_SEQ_CST);
      __atomic_and_fetch(&ring->mask, ~(1ull << n), __ATOMIC_SEQ_CST);
    }
  }
}

void zamto_platform_trace_emit(const zamto_platform_trace_event *event, const void *record) {
  struct zamto_tap_ring *const r = ring;
  if (r == NULL) return;
  const uint64_t mask = __atomic_load_n(&r->mask, __ATOMIC_RELAXED);
  if (mask == 0) return;
  const int err = errno;
  forget_gone_watchers(mask, event->ts_ns);
  uint64_t reference = 0;
  if (record != NULL && (__atomic_load_n(&r->record_mask, __ATOMIC_RELAXED) & mask) != 0)
    reference = zamto_tap_ring_write_record(r, record, event->msg_size);
  zamto_tap_ring_write(r, event, reference);
  errno = err;
}
