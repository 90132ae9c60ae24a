/*
 * Turns a recorded timeline into a drawing in fixed stages: the file is read whole, parsed as
 * JSON, reduced to a sequence model, rendered as SVG text and then written out. Each stage works
 * on the result of the one before it, so the first failure ends the run. The failing helper leaves
 * its reason in one shared error string, which chart() prints on standard error before it returns
 * the failure status.
 */
#include "chart.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "json_reader.h"
#include "sequence_model.h"
#include "sequence_svg.h"

namespace zamto_msg {
namespace {

// Far beyond an hour of the demo, small enough to hold in memory.
constexpr long kMaxTimelineBytes = 256L << 20;

// The whole file; false with `error` set when it cannot be read.
bool read_file(const char *path, std::string *text, std::string *error) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) {
    *error = strerror(errno);
    return false;
  }
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
    text->append(chunk, got);
    // Checked after the append, so the text passes the limit by at most one chunk before reading
    // stops. Exactly 256 MiB is still accepted.
    if (static_cast<long>(text->size()) > kMaxTimelineBytes) {
      fclose(file);
      *error = "more than " + std::to_string(kMaxTimelineBytes >> 20) + " MiB";
      return false;
    }
  }
  // errno is saved before fclose(), which may overwrite it.
  const int read_errno = ferror(file) ? errno : 0;
  fclose(file);
  if (read_errno != 0) *error = strerror(read_errno);
  return read_errno == 0;
}

// Writes `text` to `path`, or to standard output when null; false with `error` set.
bool write_text(const char *path, const std::string &text, std::string *error) {
  FILE *file = path != nullptr ? fopen(path, "wb") : stdout;
  if (file == nullptr) {
    *error = strerror(errno);
    return false;
  }
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  int write_errno = written ? 0 : errno;
  // fwrite() may only have filled the stream's buffer, so a full disk can show up first in the
  // flush or the close. The earliest error is the one kept.
  if (fflush(file) != 0 && write_errno == 0) write_errno = errno;
  if (path != nullptr && fclose(file) != 0 && write_errno == 0) write_errno = errno;
  if (!written && write_errno == 0) write_errno = EIO;
  if (write_errno != 0) *error = strerror(write_errno);
  return write_errno == 0;
}

}  // namespace

int chart(const zamto_tool::Tool &tool, const char *timeline_path, const char *svg_path) {
  std::string text, error;
  if (!read_file(timeline_path, &text, &error)) {
    fprintf(stderr, "%s: %s: cannot be read: %s\n", tool.name, timeline_path, error.c_str());
    return zamto_tool::kExitFailure;
  }
  JsonValue timeline;
  if (!parse_json(text, &timeline, &error)) {
    fprintf(stderr, "%s: %s: not JSON: %s\n", tool.name, timeline_path, error.c_str());
    return zamto_tool::kExitFailure;
  }
  SequenceModel model;
  if (!read_sequence(timeline, &model, &error)) {
    fprintf(stderr, "%s: %s: %s\n", tool.name, timeline_path, error.c_str());
    return zamto_tool::kExitFailure;
  }
  // The SVG text is complete before write_text() opens the output, so a timeline that is refused
  // leaves an existing file at svg_path untouched.
  if (!write_text(svg_path, sequence_svg(model), &error)) {
    fprintf(stderr, "%s: %s: cannot be written: %s\n", tool.name,
            svg_path != nullptr ? svg_path : "standard output", error.c_str());
    return zamto_tool::kExitFailure;
  }
  return zamto_tool::kExitOk;
}

}  // namespace zamto_msg
