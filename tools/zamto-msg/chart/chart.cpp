#include "chart.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <new>
#include <string>

#include "chart_pages.h"
#include "input_kind.h"
#include "sequence_model.h"
#include "sequence_svg.h"

namespace zamto_msg {
namespace {

// A window's end: milliseconds, a whole or decimal number not below 0.
bool parse_ms(zamto_tool::CommandLine &cli, const char *option, const char *text, double *out) {
  if (text == nullptr) return true;
  char *end = nullptr;
  *out = strtod(text, &end);
  if (end != text && *end == '\0' && isfinite(*out) && *out >= 0) return true;
  cli.usage_error("option %s takes milliseconds (a number from 0), not '%s'", option, text);
  return false;
}

// The timeline's module named `text` (in any case); false when it has none.
bool module_named(const SequenceModel &model, const char *text, NameId *out) {
  for (const NameId module : model.modules) {
    if (strcasecmp(model.name(module).c_str(), text) != 0) continue;
    *out = module;
    return true;
  }
  return false;
}

bool write_file(const zamto_tool::Tool &tool, const std::string &path, const std::string &text) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return zamto_tool::failure(tool, path.c_str(), errno) == 0;
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  int error = written ? 0 : errno;
  if (fclose(file) != 0 && error == 0) error = errno;
  if (!written && error == 0) error = EIO;
  return error == 0 || zamto_tool::failure(tool, path.c_str(), error) == 0;
}

// The window asked for; false after a usage error.
bool parse_window(zamto_tool::CommandLine &cli, const ChartRequest &request,
                  ChartSelection *selection) {
  if (!parse_ms(cli, "--from", request.from_ms, &selection->from_ms) ||
      !parse_ms(cli, "--to", request.to_ms, &selection->to_ms))
    return false;
  if (request.to_ms == nullptr || selection->to_ms >= selection->from_ms) return true;
  cli.usage_error("--to %s comes before --from %s", request.to_ms,
                  request.from_ms != nullptr ? request.from_ms : "0");
  return false;
}

int draw(const zamto_tool::Tool &tool, const ChartRequest &request, ChartSelection selection,
         FILE *in) {
  const char *name = zamto_tool::input_name(request.timeline);
  SequenceModel model;
  std::string error;
  if (!read_sequence(in, &model, &error)) {
    fprintf(stderr, "%s: %s: %s\n", tool.name, name, error.c_str());
    return zamto_tool::kExitFailure;
  }
  for (const char *text : request.modules) {
    NameId module = 0;
    if (!module_named(model, text, &module)) {
      fprintf(stderr, "%s: %s: no module %s in the timeline\n", tool.name, name, text);
      return zamto_tool::kExitFailure;
    }
    selection.modules.push_back(module);
  }
  const ChartPages pages = chart_pages(model, selection);
  if (request.svg == nullptr) {
    fputs(sequence_svg(model, pages, 0).c_str(), stdout);
    if (pages.pages.size() > 1)
      fprintf(stderr, "%s: standard output holds page 1 of %zu; --svg FILE writes them all\n",
              tool.name, pages.pages.size());
    return zamto_tool::kExitOk;
  }
  for (size_t i = 0; i < pages.pages.size(); ++i)
    if (!write_file(tool, page_file(request.svg, i), sequence_svg(model, pages, i)))
      return zamto_tool::kExitFailure;
  return zamto_tool::kExitOk;
}

}  // namespace

std::string page_file(const std::string &svg, size_t index) {
  if (index == 0) return svg;
  const bool svg_ending = svg.size() > 4 && svg.compare(svg.size() - 4, 4, ".svg") == 0;
  return svg.substr(0, svg.size() - (svg_ending ? 4 : 0)) + "-" + std::to_string(index + 1) +
         ".svg";
}

int chart(zamto_tool::CommandLine &cli, const zamto_tool::Tool &tool, const ChartRequest &request) {
  ChartSelection selection;
  if (!parse_window(cli, request, &selection)) return cli.exit_status();
  FILE *in = zamto_tool::open_input(tool, request.timeline, "rb");
  if (in == nullptr) return zamto_tool::kExitFailure;
  const char *name = zamto_tool::input_name(request.timeline);
  int status = zamto_tool::kExitFailure;
  if (!zamto_tool::is_file_or_stream(fileno(in))) {
    fprintf(stderr, "%s: %s: %s\n", tool.name, name, zamto_tool::kNotFileOrStream);
  } else {
    // What is kept is bounded by the input's size, but a process limit may still be lower.
    try {
      status = draw(tool, request, selection, in);
    } catch (const std::bad_alloc &) {
      fflush(stdout);
      fprintf(stderr, "%s: %s: out of memory\n", tool.name, name);
    }
  }
  zamto_tool::close_input(in);
  return status;
}

}  // namespace zamto_msg
