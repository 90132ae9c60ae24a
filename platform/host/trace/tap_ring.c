/* tap_ring.c - making, mapping, writing and reading a module's trace ring (tap_ring.h). */
#define _GNU_SOURCE
#include "tap_ring.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define EVENT_WORDS (sizeof(zamto_platform_trace_event) / 8)

_Static_assert(sizeof(zamto_platform_trace_event) % 8 == 0, "an event is copied in words");
_Static_assert(ZAMTO_TAP_WATCHERS <= 64, "one mask bit per watcher");
_Static_assert((ZAMTO_TAP_SLOTS & (ZAMTO_TAP_SLOTS - 1)) == 0, "positions wrap by masking");

int zamto_tap_ring_create(uint64_t key, struct zamto_tap_ring **ring) {
  char name[48];
  snprintf(name, sizeof(name), ZAMTO_TAP_MEMFD_PREFIX "%016llx", (unsigned long long)key);
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  /* The ring's pages come as they are first written: a module nobody watches holds one. */
  void *memory = MAP_FAILED;
  if (ftruncate(fd, sizeof(**ring)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    memory = mmap(NULL, sizeof(**ring), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return -1;
  }
  *ring = memory;
  (*ring)->slot_count = ZAMTO_TAP_SLOTS;
  __atomic_store_n(&(*ring)->magic, ZAMTO_TAP_MAGIC, __ATOMIC_RELEASE);
  return fd;
}

struct zamto_tap_ring *zamto_tap_ring_map(int fd) {
  struct stat st;
  /* Unsealed memory could be cut under the reader, which would then die of SIGBUS. */
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || fstat(fd, &st) != 0 ||
      st.st_size < (off_t)sizeof(struct zamto_tap_ring))
    return NULL;
  void *memory =
      mmap(NULL, sizeof(struct zamto_tap_ring), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return NULL;
  struct zamto_tap_ring *ring = memory;
  if (__atomic_load_n(&ring->magic, __ATOMIC_ACQUIRE) != ZAMTO_TAP_MAGIC ||
      ring->slot_count != ZAMTO_TAP_SLOTS) {
    munmap(memory, sizeof(*ring));
    return NULL;
  }
  return ring;
}

/* A writer lapped while it fills its slot loses the slot to the later one: its commit finds
   the seq changed and leaves it, and readers count its event as written over. */
void zamto_tap_ring_write(struct zamto_tap_ring *ring, const zamto_platform_trace_event *event) {
  const uint64_t position = __atomic_fetch_add(&ring->head, 1, __ATOMIC_RELAXED);
  struct zamto_tap_slot *slot = &ring->slots[position & (ZAMTO_TAP_SLOTS - 1)];
  uint64_t filling = zamto_tap_whole(position) - 1;
  __atomic_exchange_n(&slot->seq, filling, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  uint64_t words[EVENT_WORDS];
  memcpy(words, event, sizeof(words));
  uint64_t *to = (uint64_t *)(void *)&slot->event;
  for (size_t i = 0; i < EVENT_WORDS; ++i) __atomic_store_n(&to[i], words[i], __ATOMIC_RELAXED);
  __atomic_compare_exchange_n(&slot->seq, &filling, filling + 1, 0, __ATOMIC_RELEASE,
                              __ATOMIC_RELAXED);
}

enum zamto_tap_read zamto_tap_ring_read(const struct zamto_tap_ring *ring, uint64_t position,
                                        zamto_platform_trace_event *out) {
  const struct zamto_tap_slot *slot = &ring->slots[position & (ZAMTO_TAP_SLOTS - 1)];
  const uint64_t whole = zamto_tap_whole(position);
  const uint64_t before = __atomic_load_n(&slot->seq, __ATOMIC_ACQUIRE);
  if (before < whole) return ZAMTO_TAP_READ_NOT_YET;
  if (before > whole) return ZAMTO_TAP_READ_LOST;
  uint64_t words[EVENT_WORDS];
  const uint64_t *from = (const uint64_t *)(const void *)&slot->event;
  for (size_t i = 0; i < EVENT_WORDS; ++i) words[i] = __atomic_load_n(&from[i], __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (__atomic_load_n(&slot->seq, __ATOMIC_RELAXED) != whole) return ZAMTO_TAP_READ_LOST;
  memcpy(out, words, sizeof(words));
  return ZAMTO_TAP_READ_WHOLE;
}
