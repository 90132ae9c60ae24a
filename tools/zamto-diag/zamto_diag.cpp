// zamto-diag FILE - decodes a capture file of the host diagnostic service.
//
// Prints one line per packet: time (UTC), log code, packet length, sender's process id, the
// four values of an IPC-header record, and a hex dump of the record. A capture that is empty,
// cut or damaged is reported with the offset where it breaks, and the exit status is 1.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "diag_packet_format.h"
#include "zamto_os_api.h"

namespace {

// Position-log header right after the service's: the caller's 16-bit value, then the pid.
constexpr size_t kPosHeaderOffset = DIAG_PACKET_HEADER_SIZE;
constexpr size_t kPidOffset = kPosHeaderOffset + 2;
constexpr size_t kRecordOffset = kPosHeaderOffset + POS_HDR_SZ;

// The IPC-header record: 49 bytes with zero fields at 4..28 and 45..48.
constexpr size_t kIpcRecordSize = 49;
constexpr size_t kIpcFirst = 0, kIpcSecond = 29, kIpcThird = 33, kIpcWide = 37;
constexpr size_t kIpcZeroRuns[][2] = {{4, 29}, {45, 49}};

bool read_whole_file(const char *path, std::vector<uint8_t> &bytes, std::string &error) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) {
    error = strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = ferror(file) != 0;
  if (failed) error = strerror(errno);
  fclose(file);
  return !failed;
}

// An IPC-header packet is recognised by its length (67) and its zero bytes: the caller's
// header value and every field the record keeps at zero.
bool is_ipc_header_packet(const uint8_t *packet, size_t length) {
  if (length != kRecordOffset + kIpcRecordSize) return false;
  if (diag_get_le(packet + kPosHeaderOffset, 2) != 0) return false;
  const uint8_t *record = packet + kRecordOffset;
  for (const auto &run : kIpcZeroRuns)
    for (size_t i = run[0]; i < run[1]; ++i)
      if (record[i] != 0) return false;
  return true;
}

void print_time(uint64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm utc;
  char text[32];
  if (gmtime_r(&seconds, &utc) != nullptr &&
      strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc) != 0)
    printf("%s.%03uZ", text, static_cast<unsigned>(ms % 1000));
  else
    printf("%llums", static_cast<unsigned long long>(ms));
}

void print_packet(const uint8_t *packet, size_t length) {
  print_time(diag_get_le(packet + DIAG_PACKET_TIME_OFFSET, DIAG_PACKET_TIME_BYTES));
  printf(" code=0x%04x length=%zu pid=%u",
         static_cast<unsigned>(diag_get_le(packet + DIAG_PACKET_CODE_OFFSET, 2)), length,
         static_cast<unsigned>(diag_get_le(packet + kPidOffset, 4)));
  const uint8_t *record = packet + kRecordOffset;
  if (is_ipc_header_packet(packet, length))
    printf(" first=%u second=%u third=%u wide=%llu",
           static_cast<unsigned>(diag_get_le(record + kIpcFirst, 4)),
           static_cast<unsigned>(diag_get_le(record + kIpcSecond, 4)),
           static_cast<unsigned>(diag_get_le(record + kIpcThird, 4)),
           static_cast<unsigned long long>(diag_get_le(record + kIpcWide, 8)));
  printf(" record:");
  for (size_t i = kRecordOffset; i < length; ++i) printf(" %02x", packet[i]);
  printf("\n");
}

// Prints every whole packet; returns the description of where the capture breaks, or an empty
// text when it ends cleanly after a packet.
std::string decode(const std::vector<uint8_t> &bytes, size_t &offset) {
  if (bytes.empty()) return "empty capture, no packet";
  char why[128];
  for (offset = 0; offset < bytes.size();) {
    const size_t left = bytes.size() - offset;
    if (left < DIAG_PACKET_HEADER_SIZE) {
      snprintf(why, sizeof(why), "packet header cut after %zu of %u bytes", left,
               DIAG_PACKET_HEADER_SIZE);
      return why;
    }
    const uint8_t *packet = bytes.data() + offset;
    const uint64_t length = diag_get_le(packet + DIAG_PACKET_LENGTH_OFFSET, 4);
    if (length < kRecordOffset) {
      snprintf(why, sizeof(why), "packet length %llu is shorter than its %zu header bytes",
               static_cast<unsigned long long>(length), kRecordOffset);
      return why;
    }
    if (length > left) {
      snprintf(why, sizeof(why), "packet of %llu bytes cut after %zu",
               static_cast<unsigned long long>(length), left);
      return why;
    }
    print_packet(packet, static_cast<size_t>(length));
    offset += static_cast<size_t>(length);
  }
  return "";
}

}  // namespace

constexpr char kUsage[] =
    "usage: zamto-diag FILE\n"
    "Decodes a capture file of the host diagnostic service (ZAMTO_DIAG_CAPTURE): one line per\n"
    "packet with its time (UTC), log code, length, sender's process id and a hex dump of the\n"
    "record; IPC-header records also show their four values by name.\n"
    "Exit status: 0 a whole capture, 1 a capture that is empty, cut or damaged (the offset\n"
    "where it breaks is reported) or cannot be read, 2 wrong usage.\n";

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_whole_file(argv[1], bytes, error)) {
    fprintf(stderr, "zamto-diag: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  size_t offset = 0;
  const std::string broken = decode(bytes, offset);
  fflush(stdout);
  if (broken.empty()) return 0;
  fprintf(stderr, "zamto-diag: %s: broken at offset %zu: %s\n", argv[1], offset, broken.c_str());
  return 1;
}
