/* trace_watch.c - a monitor's end of the host trace tap. Starting binds the first free one of
   the layout's monitor names, then finds the rings of the modules already running among this
   user's processes' descriptors; modules that start later hand theirs over on that socket.
   Each ring is mapped and read from a position of this watcher's own; the memfd behind it
   stays with the mapping, so a module that ends leaves its last events to be read. */
#define _GNU_SOURCE
#include "zamto_trace_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "tap_ring.h"

#define LISTEN_BACKLOG 4096
#define PENDING_MAX 64
/* How often the modules' processes are checked, and this user's processes searched for rings
   whose modules could not hand them over. */
#define LIVENESS_PERIOD_NS 200000000ull
/* How often the listener is asked for rings handed over: a module sets this watcher's bit
   itself before it hands its ring over, so none of its events waits on this but the reading. */
#define HANDOVER_PERIOD_NS 1000000ull
/* A watcher lapped by its module resumes this far behind the module's head, not at the slot
   the module is about to write again, which it would lose at once. */
#define RESUME_BEHIND (ZAMTO_TAP_SLOTS / 4)
#define SEARCH_PERIOD_NS 1000000000ull
/* How long an event may stay half written before it counts as lost. */
#define UNFINISHED_NS 1000000000ull

struct module {
  struct zamto_tap_ring *ring;
  dev_t dev;
  ino_t ino;
  int32_t pid;
  int fd_in_module; /* the memfd's number there, to see whether the process still holds it */
  uint64_t cursor;
  uint64_t unfinished_since_ns;
  int gone;
  char process[16];
};

static uint64_t key;
static int watcher = -1;
static int want_records;
/* The record of the event last delivered. */
static unsigned char last_record[ZAMTO_TAP_RECORD_MAX];
static int listener = -1;
static int records_name = -1; /* held while this watcher wants records */
static uint64_t started_ns, checked_ns, searched_ns, handed_ns;
static struct module *modules;
static int module_count, module_capacity;
static int cursor_module; /* the module looked at first next time, so that none is starved */
static int pending[PENDING_MAX]; /* accepted connections whose ring has not come yet */
static int pending_count;

static uint64_t now_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

/* The name the module gave its ring, always NUL-terminated. */
static void ring_process_name(const struct zamto_tap_ring *ring, char name[16]) {
  memcpy(name, ring->process, 16);
  name[15] = '\0';
}

static int known(const struct stat *st) {
  for (int i = 0; i < module_count; ++i)
    if (modules[i].dev == st->st_dev && modules[i].ino == st->st_ino) return 1;
  return 0;
}

/* This watcher's first position in the ring: the one the module noted for it when it set the
   bit itself since this watcher started, else the next one, with the bit set now. */
static uint64_t take_watch(struct zamto_tap_ring *ring) {
  struct zamto_tap_watcher *w = &ring->watchers[watcher];
  const uint64_t bit = 1ull << watcher;
  const int set_for_us = (__atomic_load_n(&ring->mask, __ATOMIC_SEQ_CST) & bit) != 0 &&
                         __atomic_load_n(&w->since_ns, __ATOMIC_RELAXED) >= started_ns;
  if (!set_for_us) {
    __atomic_store_n(&w->start, __atomic_load_n(&ring->head, __ATOMIC_ACQUIRE), __ATOMIC_RELAXED);
    __atomic_store_n(&w->since_ns, now_ns(), __ATOMIC_RELAXED);
  }
  __atomic_store_n(&w->monitor_pid, (int32_t)getpid(), __ATOMIC_RELAXED);
  /* Before the event bit, so that the events this watcher reads carry their records. */
  if (want_records) __atomic_or_fetch(&ring->record_mask, bit, __ATOMIC_SEQ_CST);
  if (!set_for_us) __atomic_or_fetch(&ring->mask, bit, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&w->start, __ATOMIC_RELAXED);
}

/* Watches the ring behind fd, of process pid; fd stays the caller's. A process the kernel
   names 0 here is of another pid namespace, whose pids this watcher cannot show. */
static void attach(int fd, int32_t pid, int fd_in_module) {
  struct stat st;
  if (pid <= 0 || pid == getpid() || fstat(fd, &st) != 0 || known(&st)) return;
  if (module_count == module_capacity) {
    const int capacity = module_capacity == 0 ? 16 : 2 * module_capacity;
    struct module *grown = realloc(modules, (size_t)capacity * sizeof(*grown));
    if (grown == NULL) return;
    modules = grown;
    module_capacity = capacity;
  }
  struct zamto_tap_ring *ring = zamto_tap_ring_map(fd);
  if (ring == NULL) return;
  struct module *m = &modules[module_count++];
  memset(m, 0, sizeof(*m));
  m->ring = ring;
  m->dev = st.st_dev;
  m->ino = st.st_ino;
  m->pid = pid;
  m->fd_in_module = fd_in_module;
  m->cursor = take_watch(ring);
  ring_process_name(ring, m->process);
}

/* The rings handed over on the socket, from this user's processes only. */
static void take_handovers(void) {
  for (;;) {
    const int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    /* A connection that never says anything gives its place to the newest. */
    if (pending_count == PENDING_MAX) {
      close(pending[0]);
      memmove(pending, pending + 1, (PENDING_MAX - 1) * sizeof(int));
      --pending_count;
    }
    pending[pending_count++] = fd;
  }
  for (int i = 0; i < pending_count;) {
    struct zamto_tap_hello hello;
    int got = 0;
    const int ring_fd = zamto_tap_receive_memory(pending[i], &hello, sizeof(hello), &got);
    if (got < 0 && errno == EAGAIN) {
      ++i;
      continue;
    }
    struct ucred peer;
    socklen_t size = sizeof(peer);
    if (ring_fd >= 0 && got == (int)sizeof(hello) && hello.magic == ZAMTO_TAP_MAGIC &&
        getsockopt(pending[i], SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
        peer.uid == getuid())
      attach(ring_fd, peer.pid, hello.fd);
    if (ring_fd >= 0) close(ring_fd);
    close(pending[i]);
    pending[i] = pending[--pending_count];
  }
}

static int is_ring_link(const char *target) {
  char expected[64];
  snprintf(expected, sizeof(expected), "/memfd:" ZAMTO_TAP_MEMFD_PREFIX "%016llx (deleted)",
           (unsigned long long)key);
  return strcmp(target, expected) == 0;
}

static void search_process(int32_t pid) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/fd", (int)pid);
  DIR *fds = opendir(path);
  if (fds == NULL) return;
  for (struct dirent *entry; (entry = readdir(fds)) != NULL;) {
    char target[80];
    const ssize_t length = readlinkat(dirfd(fds), entry->d_name, target, sizeof(target) - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (!is_ring_link(target)) continue;
    const int fd = openat(dirfd(fds), entry->d_name, O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    attach(fd, pid, atoi(entry->d_name));
    close(fd);
  }
  closedir(fds);
}

/* This user's processes, for rings not handed over: those of modules that started before this
   watcher, or found its socket too busy. */
static void search_processes(void) {
  DIR *proc = opendir("/proc");
  if (proc == NULL) return;
  for (struct dirent *entry; (entry = readdir(proc)) != NULL;) {
    char *end = NULL;
    const long pid = strtol(entry->d_name, &end, 10);
    struct stat st;
    if (*end != '\0' || pid <= 0 || fstatat(dirfd(proc), entry->d_name, &st, 0) != 0 ||
        st.st_uid != getuid())
      continue;
    search_process((int32_t)pid);
  }
  closedir(proc);
}

/* Whether the module's process still holds its ring: a pid used again holds another file. */
static int still_running(const struct module *m) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/fd/%d", (int)m->pid, m->fd_in_module);
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == m->dev && st.st_ino == m->ino;
}

static void forget(int i) {
  munmap(modules[i].ring, sizeof(*modules[i].ring));
  modules[i] = modules[--module_count];
}

static void look_around(uint64_t now) {
  if (now >= handed_ns + HANDOVER_PERIOD_NS) {
    handed_ns = now;
    take_handovers();
  }
  if (now >= checked_ns + LIVENESS_PERIOD_NS) {
    checked_ns = now;
    for (int i = 0; i < module_count; ++i)
      if (!modules[i].gone) modules[i].gone = !still_running(&modules[i]);
  }
  if (now >= searched_ns + SEARCH_PERIOD_NS) {
    searched_ns = now;
    search_processes();
  }
}

/* Says to the modules that register with watcher n that it wants records. */
static int hold_records_name(int n) {
  struct sockaddr_un address;
  const socklen_t length = (socklen_t)zamto_tap_records_address(key, n, &address);
  records_name = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (records_name < 0) return -1;
  if (bind(records_name, (const struct sockaddr *)&address, length) == 0) return 0;
  close(records_name);
  records_name = -1;
  return -1;
}

static int bind_free_name(void) {
  for (int n = 0; n < ZAMTO_TAP_WATCHERS; ++n) {
    struct sockaddr_un address;
    const socklen_t length = (socklen_t)zamto_tap_monitor_address(key, n, &address);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    /* The records name before the listen: a module that registers sees both. */
    if (bind(fd, (const struct sockaddr *)&address, length) == 0 &&
        (!want_records || hold_records_name(n) == 0) && listen(fd, LISTEN_BACKLOG) == 0) {
      listener = fd;
      return n;
    }
    const int err = errno;
    close(fd);
    if (records_name >= 0) close(records_name);
    records_name = -1;
    if (err != EADDRINUSE) {
      errno = err;
      return -1;
    }
  }
  errno = EBUSY;
  return -1;
}

int zamto_trace_watch_start(unsigned flags) {
  if (watcher >= 0) {
    errno = EALREADY;
    return -1;
  }
  want_records = (flags & ZAMTO_TRACE_WATCH_RECORDS) != 0;
  key = zamto_tap_layout_key();
  started_ns = now_ns();
  watcher = bind_free_name();
  if (watcher < 0) return -1;
  checked_ns = searched_ns = now_ns();
  search_processes();
  return watcher;
}

int zamto_trace_watch_modules(void) { return module_count; }

static void fill_gap(const struct module *m, uint64_t count, zamto_trace_delivery *out) {
  memset(out, 0, sizeof(*out));
  out->dropped = count;
  out->pid = m->pid;
  out->uid = getuid();
  memcpy(out->process, m->process, sizeof(out->process));
  out->event.ts_ns = now_ns();
  out->event.pid = m->pid;
}

/* The whole record of the event just read, when this watcher wants records and the event has
   one: a send or receive of a record. */
static void take_record(const struct module *m, uint64_t record, zamto_trace_delivery *out) {
  const uint16_t kind = out->event.kind;
  out->record_size = 0;
  out->record_lost = 0;
  out->record = last_record;
  if (!want_records || out->event.msg_size == 0 ||
      (kind != ZAMTO_TRACE_SEND && kind != ZAMTO_TRACE_RECEIVE))
    return;
  out->record_size = zamto_tap_ring_read_record(m->ring, record, last_record);
  if (out->record_size > out->event.msg_size) out->record_size = out->event.msg_size;
  out->record_lost = out->record_size == 0;
}

/* The next event or gap of module m: 1, or 0 when it has nothing for now. */
static int take_from(struct module *m, uint64_t now, zamto_trace_delivery *out) {
  const uint64_t head = __atomic_load_n(&m->ring->head, __ATOMIC_ACQUIRE);
  /* A head behind this watcher's position is none the module wrote: wait for it to pass. */
  if (head <= m->cursor) return 0;
  if (head - m->cursor > ZAMTO_TAP_SLOTS) {
    const uint64_t lost = head - RESUME_BEHIND - m->cursor;
    m->cursor += lost;
    fill_gap(m, lost, out);
    return 1;
  }
  uint64_t lost = 0;
  uint64_t record = 0;
  for (; m->cursor < head; ++m->cursor, ++lost) {
    const enum zamto_tap_read read =
        zamto_tap_ring_read(m->ring, m->cursor, &out->event, &record);
    if (read == ZAMTO_TAP_READ_LOST) continue;
    if (read == ZAMTO_TAP_READ_NOT_YET && lost == 0) {
      if (m->unfinished_since_ns == 0) m->unfinished_since_ns = now;
      /* A writer stopped mid-event, or gone with its process. */
      if (!m->gone && now < m->unfinished_since_ns + UNFINISHED_NS) return 0;
      continue;
    }
    break;
  }
  m->unfinished_since_ns = 0;
  if (lost != 0) {
    fill_gap(m, lost, out);
    return 1;
  }
  ++m->cursor;
  take_record(m, record, out);
  out->dropped = 0;
  out->pid = m->pid;
  out->uid = getuid();
  memcpy(out->process, m->process, sizeof(out->process));
  out->event.pid = m->pid;
  out->event.name[sizeof(out->event.name) - 1] = '\0';
  return 1;
}

static int take_any(uint64_t now, zamto_trace_delivery *out) {
  for (int k = 0; k < module_count; ++k) {
    const int i = (cursor_module + k) % module_count;
    if (take_from(&modules[i], now, out)) {
      cursor_module = (i + 1) % module_count;
      return 1;
    }
  }
  /* Only a module found gone, and read to its last event, is let go. */
  for (int i = module_count - 1; i >= 0; --i)
    if (modules[i].gone && __atomic_load_n(&modules[i].ring->head, __ATOMIC_ACQUIRE) <=
                               modules[i].cursor)
      forget(i);
  return 0;
}

int zamto_trace_watch_next(zamto_trace_delivery *out, int timeout_ms) {
  if (watcher < 0) {
    errno = EINVAL;
    return -1;
  }
  const uint64_t deadline = timeout_ms < 0 ? UINT64_MAX : now_ns() + 1000000ull * timeout_ms;
  for (;;) {
    const uint64_t now = now_ns();
    look_around(now);
    if (take_any(now, out)) return 1;
    if (now >= deadline) return 0;
    /* Nothing to read: a short nap, cut short by a module handing its ring over. */
    struct pollfd wait = {listener, POLLIN, 0};
    if (poll(&wait, 1, 1) < 0 && errno == EINTR) return -1;
  }
}

void zamto_trace_watch_stop(void) {
  if (watcher < 0) return;
  for (int i = module_count - 1; i >= 0; --i) {
    __atomic_and_fetch(&modules[i].ring->mask, ~(1ull << watcher), __ATOMIC_SEQ_CST);
    __atomic_and_fetch(&modules[i].ring->record_mask, ~(1ull << watcher), __ATOMIC_SEQ_CST);
    forget(i);
  }
  for (int i = 0; i < pending_count; ++i) close(pending[i]);
  pending_count = 0;
  close(listener);
  listener = -1;
  if (records_name >= 0) close(records_name);
  records_name = -1;
  watcher = -1;
}
