// zamto-diag FILE - decodes a capture file of the host diagnostic service.
//
// Prints one line per packet: time (UTC), log code, packet length, sender's process id, the
// four values of an IPC-header record, and a hex dump of the record. A capture that is empty,
// cut or damaged is reported with the offset where it breaks, and the exit status is 1.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "diag_decoder.h"

namespace {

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
  const zamto_diag::Decoded decoded = zamto_diag::decode(bytes.data(), bytes.size());
  for (const zamto_diag::Packet &packet : decoded.packets)
    printf("%s\n", zamto_diag::packet_line(bytes.data() + packet.offset, packet.length).c_str());
  fflush(stdout);
  if (decoded.broken.empty()) return 0;
  fprintf(stderr, "zamto-diag: %s: broken at offset %zu: %s\n", argv[1], decoded.broken_offset,
          decoded.broken.c_str());
  return 1;
}
