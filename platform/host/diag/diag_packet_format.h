/*
 * diag_packet_format.h - the host diagnostic service's packet header, shared by the service
 * that writes it and the tools that read its capture files.
 *
 * Every packet starts with a 12-byte header that the service fills itself, little-endian:
 *
 *   offset  size  content
 *        0     4  total packet length in bytes, this header included
 *        4     2  log code
 *        6     6  time of allocation: milliseconds since 1970-01-01 UTC (CLOCK_REALTIME)
 *
 * A capture file is the committed packets one after the other, each written whole.
 */
#ifndef ZAMTO_DIAG_PACKET_FORMAT_H
#define ZAMTO_DIAG_PACKET_FORMAT_H

#include <stdint.h>

#define DIAG_PACKET_HEADER_SIZE 12u
#define DIAG_PACKET_LENGTH_OFFSET 0u
#define DIAG_PACKET_CODE_OFFSET 4u
#define DIAG_PACKET_TIME_OFFSET 6u
#define DIAG_PACKET_TIME_BYTES 6u

static inline void diag_put_le(uint8_t *dst, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) dst[i] = (uint8_t)(value >> (8u * i));
}

static inline uint64_t diag_get_le(const uint8_t *src, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = bytes; i-- > 0;) value = (value << 8) | src[i];
  return value;
}

#endif /* ZAMTO_DIAG_PACKET_FORMAT_H */
