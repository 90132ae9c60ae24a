/* tap_ring.c - making, mapping, writing and reading a module's trace ring (tap_ring.h). */
#define _GNU_SOURCE
#include "tap_ring.h"

#include <errno.h>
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
_Static_assert((ZAMTO_TAP_RECORD_SLOTS & (ZAMTO_TAP_RECORD_SLOTS - 1)) == 0,
               "record positions wrap by masking");
_Static_assert(ZAMTO_TAP_RECORD_MAX % 8 == 0, "a record is copied in words");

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
  strncpy((*ring)->process, program_invocation_short_name, sizeof((*ring)->process) - 1);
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

/* A slot's words, stored and loaded one atomic word at a time: a reader may copy them while a
   writer lapping it fills the slot, and then finds its seq changed and drops what it copied. */
static void store_words(uint64_t *to, const void *from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t word;
    memcpy(&word, (const unsigned char *)from + 8 * i, 8);
    __atomic_store_n(&to[i], word, __ATOMIC_RELAXED);
  }
}

/* Acquire loads: the seq read after them cannot be read before them. */
static void load_words(void *to, const uint64_t *from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint64_t word = __atomic_load_n(&from[i], __ATOMIC_ACQUIRE);
    memcpy((unsigned char *)to + 8 * i, &word, 8);
  }
}

/* Marks the slot of `position` as being filled; returns the mark end_fill() needs. An acquire
   exchange: no store into the slot can be seen before the mark. */
static uint64_t begin_fill(uint64_t *seq, uint64_t position) {
  const uint64_t filling = zamto_tap_whole(position) - 1;
  __atomic_exchange_n(seq, filling, __ATOMIC_ACQUIRE);
  return filling;
}

/* A writer lapped while it fills its slot loses the slot to the later one: its commit finds
   the seq changed and leaves it, and readers count what it wrote as written over. */
static void end_fill(uint64_t *seq, uint64_t filling) {
  __atomic_compare_exchange_n(seq, &filling, filling + 1, 0, __ATOMIC_RELEASE,
                              __ATOMIC_RELAXED);
}

uint64_t zamto_tap_ring_write_record(struct zamto_tap_ring *ring, const void *record,
                                     uint32_t size) {
  if (size > ZAMTO_TAP_RECORD_MAX) size = ZAMTO_TAP_RECORD_MAX;
  const uint64_t position = __atomic_fetch_add(&ring->record_head, 1, __ATOMIC_RELAXED);
  struct zamto_tap_record_slot *slot = &ring->records[position & (ZAMTO_TAP_RECORD_SLOTS - 1)];
  const uint64_t filling = begin_fill(&slot->seq, position);
  __atomic_store_n(&slot->size, size, __ATOMIC_RELAXED);
  const size_t whole_words = size / 8;
  store_words(slot->words, record, whole_words);
  if (size % 8 != 0) {
    uint64_t last = 0;
    memcpy(&last, (const unsigned char *)record + 8 * whole_words, size % 8);
    store_words(slot->words + whole_words, &last, 1);
  }
  end_fill(&slot->seq, filling);
  return position + 1;
}

void zamto_tap_ring_write(struct zamto_tap_ring *ring, const zamto_platform_trace_event *event,
                          uint64_t record) {
  const uint64_t position = __atomic_fetch_add(&ring->head, 1, __ATOMIC_RELAXED);
  struct zamto_tap_slot *slot = &ring->slots[position & (ZAMTO_TAP_SLOTS - 1)];
  const uint64_t filling = begin_fill(&slot->seq, position);
  __atomic_store_n(&slot->record, record, __ATOMIC_RELAXED);
  store_words((uint64_t *)(void *)&slot->event, event, EVENT_WORDS);
  end_fill(&slot->seq, filling);
}

enum zamto_tap_read zamto_tap_ring_read(const struct zamto_tap_ring *ring, uint64_t position,
                                        zamto_platform_trace_event *out, uint64_t *record) {
  const struct zamto_tap_slot *slot = &ring->slots[position & (ZAMTO_TAP_SLOTS - 1)];
  const uint64_t whole = zamto_tap_whole(position);
  const uint64_t before = __atomic_load_n(&slot->seq, __ATOMIC_ACQUIRE);
  if (before < whole) return ZAMTO_TAP_READ_NOT_YET;
  if (before > whole) return ZAMTO_TAP_READ_LOST;
  zamto_platform_trace_event event;
  const uint64_t reference = __atomic_load_n(&slot->record, __ATOMIC_ACQUIRE);
  load_words(&event, (const uint64_t *)(const void *)&slot->event, EVENT_WORDS);
  if (__atomic_load_n(&slot->seq, __ATOMIC_RELAXED) != whole) return ZAMTO_TAP_READ_LOST;
  *out = event;
  *record = reference;
  return ZAMTO_TAP_READ_WHOLE;
}

uint32_t zamto_tap_ring_read_record(const struct zamto_tap_ring *ring, uint64_t record,
                                    unsigned char out[ZAMTO_TAP_RECORD_MAX]) {
  if (record == 0) return 0;
  const uint64_t position = record - 1;
  const struct zamto_tap_record_slot *slot =
      &ring->records[position & (ZAMTO_TAP_RECORD_SLOTS - 1)];
  const uint64_t whole = zamto_tap_whole(position);
  if (__atomic_load_n(&slot->seq, __ATOMIC_ACQUIRE) != whole) return 0;
  uint64_t size = __atomic_load_n(&slot->size, __ATOMIC_RELAXED);
  /* The module's memory says the size: never more than a record holds. */
  if (size > ZAMTO_TAP_RECORD_MAX) size = ZAMTO_TAP_RECORD_MAX;
  load_words(out, slot->words, (size_t)(size + 7) / 8);
  if (__atomic_load_n(&slot->seq, __ATOMIC_RELAXED) != whole) return 0;
  return (uint32_t)size;
}
