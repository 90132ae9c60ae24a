/*
 * Host stand-in for the platform's diagnostic service. A host has no collector, so the service
 * is configured from the environment when diag_init brings it up:
 *
 *   ZAMTO_DIAG_CODES    log codes to collect: comma-separated entries, each "all", a code or a
 *                       range "LOW-HIGH", in decimal or 0x-hex (e.g. "0x1c8b,100-200").
 *   ZAMTO_DIAG_CAPTURE  file to which every committed packet is appended.
 *
 * Unset, no code is enabled and nothing is written. A malformed code list or a capture file
 * that cannot be opened makes diag_init fail (with one line on stderr saying why).
 *
 * Packets carry the 12-byte header of zamto_diag_packet.h. Each one is appended with a single
 * write on an O_APPEND descriptor, so packets from several threads or processes never mix.
 */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "zamto_diag_packet.h"
#include "zamto_platform.h"

#define CODE_COUNT 65536u
#define MAX_CODE 0xFFFFu

/* Kept in front of every buffer handed out: commit must not trust the header bytes the client
   can reach. The size keeps the client's buffer aligned as malloc's own. */
typedef union {
  uint32_t length;
  max_align_t align;
} packet_prefix;

/* Init and deinit change the configuration under the write lock; everything else reads it. */
static pthread_rwlock_t config_lock = PTHREAD_RWLOCK_INITIALIZER;
static int service_up;
static int capture_fd = -1;
static uint8_t code_enabled[CODE_COUNT / 8];

static void enable_codes(unsigned low, unsigned high) {
  for (unsigned code = low; code <= high; ++code)
    code_enabled[code / 8] |= (uint8_t)(1u << (code % 8));
}

static int is_enabled(uint16_t code) { return (code_enabled[code / 8] >> (code % 8)) & 1u; }

/* One decimal or 0x-hex code; returns the end of its digits, or NULL when there are none or the
   value passes 16 bits. */
static const char *parse_code(const char *text, unsigned *code) {
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  unsigned long value = 0;
  const char *p = text;
  for (;; ++p) {
    const int c = (unsigned char)*p;
    int digit;
    if (isdigit(c)) digit = c - '0';
    else if (base == 16 && isxdigit(c)) digit = tolower(c) - 'a' + 10;
    else break;
    value = value * base + (unsigned)digit;
    if (value > MAX_CODE) return NULL;
  }
  if (p == text) return NULL;
  *code = (unsigned)value;
  return p;
}

/* One entry of the list, blanks around it allowed; an empty entry enables nothing. */
static int parse_entry(char *entry) {
  while (isspace((unsigned char)*entry)) ++entry;
  size_t len = strlen(entry);
  while (len > 0 && isspace((unsigned char)entry[len - 1])) entry[--len] = '\0';
  if (len == 0) return 1;
  if (strcasecmp(entry, "all") == 0) {
    enable_codes(0, MAX_CODE);
    return 1;
  }
  unsigned low, high;
  const char *p = parse_code(entry, &low);
  if (p == NULL) return 0;
  high = low;
  if (*p == '-') p = parse_code(p + 1, &high);
  if (p == NULL || *p != '\0' || high < low) return 0;
  enable_codes(low, high);
  return 1;
}

static int parse_code_list(const char *list) {
  char *copy = strdup(list);
  if (copy == NULL) return 0;
  int ok = 1;
  char *save = NULL;
  for (char *entry = strtok_r(copy, ",", &save); ok && entry != NULL;
       entry = strtok_r(NULL, ",", &save))
    ok = parse_entry(entry);
  free(copy);
  return ok;
}

/* Called with the write lock held. */
static int configure_from_environment(void) {
  memset(code_enabled, 0, sizeof(code_enabled));
  const char *codes = getenv("ZAMTO_DIAG_CODES");
  if (codes != NULL && !parse_code_list(codes)) {
    fprintf(stderr, "zamto_host_diag: ZAMTO_DIAG_CODES: cannot read \"%s\"\n", codes);
    memset(code_enabled, 0, sizeof(code_enabled));
    return 0;
  }
  const char *capture = getenv("ZAMTO_DIAG_CAPTURE");
  if (capture != NULL && capture[0] != '\0') {
    capture_fd = open(capture, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (capture_fd < 0) {
      fprintf(stderr, "zamto_host_diag: ZAMTO_DIAG_CAPTURE: %s: %s\n", capture, strerror(errno));
      memset(code_enabled, 0, sizeof(code_enabled));
      return 0;
    }
  }
  return 1;
}

static uint64_t realtime_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

int diag_init(void *unused) {
  (void)unused;
  pthread_rwlock_wrlock(&config_lock);
  if (!service_up) service_up = configure_from_environment();
  const int up = service_up;
  pthread_rwlock_unlock(&config_lock);
  return up;
}

int diag_code_enabled(uint16_t code) {
  pthread_rwlock_rdlock(&config_lock);
  const int enabled = service_up && is_enabled(code);
  pthread_rwlock_unlock(&config_lock);
  return enabled;
}

void *diag_packet_alloc(uint16_t code, uint32_t length) {
  /* The prefix must fit beside the packet even where size_t has 32 bits. */
  if (length < DIAG_PACKET_HEADER_SIZE || length > UINT32_MAX - sizeof(packet_prefix) ||
      !diag_code_enabled(code))
    return NULL;
  packet_prefix *prefix = malloc(sizeof(packet_prefix) + length);
  if (prefix == NULL) return NULL;
  prefix->length = length;
  uint8_t *packet = (uint8_t *)(prefix + 1);
  diag_put_le(packet + DIAG_PACKET_LENGTH_OFFSET, length, 4);
  diag_put_le(packet + DIAG_PACKET_CODE_OFFSET, code, 2);
  diag_put_le(packet + DIAG_PACKET_TIME_OFFSET, realtime_ms(), DIAG_PACKET_TIME_BYTES);
  return packet;
}

void diag_packet_commit(void *packet) {
  if (packet == NULL) return;
  packet_prefix *prefix = (packet_prefix *)packet - 1;
  pthread_rwlock_rdlock(&config_lock);
  if (service_up && capture_fd >= 0) {
    ssize_t written;
    do written = write(capture_fd, packet, prefix->length);
    while (written < 0 && errno == EINTR);
    if (written != (ssize_t)prefix->length)
      fprintf(stderr, "zamto_host_diag: capture write failed: %s\n",
              written < 0 ? strerror(errno) : "short write");
  }
  pthread_rwlock_unlock(&config_lock);
  free(prefix);
}

int diag_deinit(void) {
  pthread_rwlock_wrlock(&config_lock);
  int down = service_up;
  if (capture_fd >= 0 && close(capture_fd) != 0) down = 0;
  capture_fd = -1;
  memset(code_enabled, 0, sizeof(code_enabled));
  service_up = 0;
  pthread_rwlock_unlock(&config_lock);
  return down;
}
