// zamto-diag FILE - decodes a capture file of the host diagnostic service.
//
// Prints one line per packet: time (UTC), log code, packet length, sender's process id, the
// four values of an IPC-header record, and a hex dump of the record. A capture that is empty,
// cut or damaged is reported with the offset where it breaks, and the exit status is 1.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <new>

#include "diag_decoder.h"
#include "input_kind.h"
#include "zamto_tool_cli.h"

namespace {

constexpr char kHelp[] =
    "Usage: zamto-diag FILE\n"
    "Decodes a capture file of the host diagnostic service (ZAMTO_DIAG_CAPTURE).\n"
    "\n"
    "Prints one line per packet with its time (UTC), log code, length, sender's process id\n"
    "and a hex dump of the record; IPC-header records also show their four values by name.\n"
    "FILE - reads standard input. The capture is decoded as it is read, so FILE may be a\n"
    "pipe; a device other than a terminal is refused. A packet longer than 1048576 bytes\n"
    "is not shown: the capture counts as broken there.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 a whole capture, 1 a capture that is empty, cut or damaged (the offset\n"
    "where it breaks is reported) or cannot be read, 2 wrong usage.\n";

constexpr zamto_tool::Tool kTool = {"zamto-diag", kHelp};

// Prints every whole packet of `file` as soon as it has been read, then the break if there is
// one. Returns the exit status.
int decode_capture(FILE *file, const char *name) {
  zamto_diag::CaptureSplitter splitter([](const uint8_t *packet, size_t length, uint64_t) {
    printf("%s\n", zamto_diag::packet_line(packet, length).c_str());
  });
  // read() rather than fread(): a pipe's bytes are decoded as they come, not once a whole
  // buffer has filled, and each piece's lines leave at once.
  uint8_t chunk[65536];
  ssize_t got;
  while ((got = read(fileno(file), chunk, sizeof(chunk))) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int read_error = errno;
      fflush(stdout);
      return zamto_tool::failure(kTool, name, read_error);
    }
    const bool whole_so_far = splitter.feed(chunk, static_cast<size_t>(got));
    fflush(stdout);
    if (!whole_so_far) break;
  }
  if (splitter.finish()) return zamto_tool::kExitOk;
  fprintf(stderr, "zamto-diag: %s: broken at offset %llu: %s\n", name,
          static_cast<unsigned long long>(splitter.broken_offset()), splitter.broken().c_str());
  return zamto_tool::kExitFailure;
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
  const char *name = zamto_tool::input_name(path);
  int status = zamto_tool::kExitFailure;
  if (!zamto_tool::is_file_or_stream(fileno(file))) {
    fprintf(stderr, "zamto-diag: %s: %s\n", name, zamto_tool::kNotFileOrStream);
  } else {
    // The memory needed is bounded, but a process limit may still be lower.
    try {
      status = decode_capture(file, name);
    } catch (const std::bad_alloc &) {
      fflush(stdout);
      fprintf(stderr, "zamto-diag: %s: out of memory\n", name);
    }
  }
  zamto_tool::close_input(file);
  return status;
}
