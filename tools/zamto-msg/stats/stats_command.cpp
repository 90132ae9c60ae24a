/*
 * Prints the figures of one run: the input's first byte picks the reader, either reader fills the
 * same SequenceModel, and run_stats and the chosen report work from that model alone.
 */
#include "stats_command.h"

#include <stdio.h>

#include <string>

#include "capture_sequence.h"
#include "run_stats.h"
#include "stats_report.h"

namespace zamto_msg {
namespace {

// A capture's first block is its section header, whose first byte is 0x0A; a timeline starts
// with '{' or '['.
bool looks_like_capture(FILE *in) {
  // The byte is pushed back so that the reader starts at the beginning; this needs no seek, so a
  // pipe works too.
  const int first = getc(in);
  if (first == EOF) return false;
  ungetc(first, in);
  return first == 0x0A;
}

}  // namespace

int stats(const zamto_tool::Tool &tool, const char *file, bool json) {
  FILE *in = zamto_tool::open_input(tool, file);
  if (in == nullptr) return zamto_tool::kExitFailure;
  SequenceModel model;
  std::string error;
  const bool read = looks_like_capture(in) ? read_capture_sequence(in, &model, &error)
                                           : read_sequence(in, &model, &error);
  // Closed before the result is looked at, so both outcomes release the input.
  zamto_tool::close_input(in);
  if (!read) {
    fprintf(stderr, "%s: %s: %s\n", tool.name, file, error.c_str());
    return zamto_tool::kExitFailure;
  }
  const RunStats figures = run_stats(model);
  const std::string text = json ? stats_json(figures) : stats_table(figures);
  fputs(text.c_str(), stdout);
  return zamto_tool::kExitOk;
}

}  // namespace zamto_msg
