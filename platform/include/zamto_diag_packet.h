/*
 * zamto_diag_packet.h - the layout of a diagnostic log packet, shared by the library that builds
 * packets, the host's diagnostic service that fills their header and writes its captures, and
 * the tools that read those captures. Every multi-byte field is little-endian.
 *
 *   offset  size  content
 *        0    12  the diagnostic service's own header (never written by the library)
 *       12     6  position-log header: the caller's 16-bit value, then the sender's pid
 *       18     n  record
 *
 * The host service's header (on a device the service's contents are its own business):
 *
 *   offset  size  content
 *        0     4  total packet length in bytes, this header included
 *        4     2  log code
 *        6     6  time of allocation: milliseconds since 1970-01-01 UTC (CLOCK_REALTIME)
 *
 * A host capture file is the committed packets one after the other, each written whole.
 */
#ifndef ZAMTO_DIAG_PACKET_H
#define ZAMTO_DIAG_PACKET_H

#include <stdint.h>

#define DIAG_PACKET_HEADER_SIZE 12u
#define DIAG_PACKET_LENGTH_OFFSET 0u
#define DIAG_PACKET_CODE_OFFSET 4u
#define DIAG_PACKET_TIME_OFFSET 6u
#define DIAG_PACKET_TIME_BYTES 6u

/* Within the position-log header (POS_HDR_SZ bytes, in the public header). */
#define DIAG_POS_HEADER_PID_OFFSET 2u

/* The IPC-header record: four values at these offsets, every other byte zero. */
#define DIAG_IPC_RECORD_SIZE 49u
#define DIAG_IPC_FIRST_OFFSET 0u
#define DIAG_IPC_SECOND_OFFSET 29u
#define DIAG_IPC_THIRD_OFFSET 33u
#define DIAG_IPC_WIDE_OFFSET 37u

static inline void diag_put_le(uint8_t *dst, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) dst[i] = (uint8_t)(value >> (8u * i));
}

static inline uint64_t diag_get_le(const uint8_t *src, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = bytes; i-- > 0;) value = (value << 8) | src[i];
  return value;
}

#endif /* ZAMTO_DIAG_PACKET_H */
