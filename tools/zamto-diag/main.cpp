// zamto-diag FILE - decodes a capture file of the host diagnostic service.
//
// Prints one line per packet: time (UTC), log code, packet length, sender's process id, the
// four values of an IPC-header record, and a hex dump of the record. A capture that is empty,
// cut or damaged is reported with the offset where it breaks, and the exit status is 1.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "diag_decoder.h"
#include "zamto_tool_cli.h"

namespace {

constexpr char kHelp[] =
    "Usage: zamto-diag FILE\n"
    "Decodes a capture file of the host diagnostic service (ZAMTO_DIAG_CAPTURE).\n"
    "\n"
    "Prints one line per packet with its time (UTC), log code, length, sender's process id\n"
    "and a hex dump of the record; IPC-header records also show their four values by name.\n"
    "FILE - reads standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 a whole capture, 1 a capture that is empty, cut or damaged (the offset\n"
    "where it breaks is reported) or cannot be read, 2 wrong usage.\n";

constexpr zamto_tool::Tool kTool = {"zamto-diag", kHelp};

// Reads all of `file`; false with errno set when a read failed.
bool read_all(FILE *file, std::vector<uint8_t> &bytes) {
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  return ferror(file) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = nullptr;
  zamto_tool::CommandLine cli(kTool, argc, argv);
  while (cli.next()) {
    if (cli.is_option())
      cli.unknown_option();
    else
      cli.single_operand(&path, "FILE");
  }
  if (cli.finished()) return cli.exit_status();
  if (path == nullptr) {
    cli.usage_error("no FILE given");
    return cli.exit_status();
  }

  FILE *file = zamto_tool::open_input(kTool, path, "rb");
  if (file == nullptr) return zamto_tool::kExitFailure;
  std::vector<uint8_t> bytes;
  const bool read_whole = read_all(file, bytes);
  const int read_error = errno;
  zamto_tool::close_input(file);
  if (!read_whole) return zamto_tool::failure(kTool, zamto_tool::input_name(path), read_error);

  const zamto_diag::Decoded decoded = zamto_diag::decode(bytes.data(), bytes.size());
  for (const zamto_diag::Packet &packet : decoded.packets)
    printf("%s\n", zamto_diag::packet_line(bytes.data() + packet.offset, packet.length).c_str());
  fflush(stdout);
  if (decoded.broken.empty()) return zamto_tool::kExitOk;
  fprintf(stderr, "zamto-diag: %s: broken at offset %zu: %s\n", zamto_tool::input_name(path),
          decoded.broken_offset, decoded.broken.c_str());
  return zamto_tool::kExitFailure;
}
