// zamto-msg chart on arbitrary bytes: the JSON reader either takes the text or refuses it with
// one line that says where; whatever it takes, the chart either refuses with one line or draws
// one whole SVG document.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "json_reader.h"
#include "sequence_model.h"
#include "sequence_svg.h"

namespace {

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "timeline_chart_fuzz: %s\n", what);
    abort();
  }
}

bool one_line(const std::string &text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  zamto_msg::JsonValue timeline;
  std::string error;
  if (!zamto_msg::parse_json(text, &timeline, &error)) {
    require(one_line(error), "a refused text is told in one line");
    require(error.rfind("byte ", 0) == 0, "a refused text says at which byte");
    return 0;
  }
  zamto_msg::SequenceModel model;
  error.clear();
  if (!zamto_msg::read_sequence(timeline, &model, &error)) {
    require(one_line(error), "a refused timeline is told in one line");
    return 0;
  }
  const std::string svg = zamto_msg::sequence_svg(model);
  require(svg.rfind("<?xml", 0) == 0 && ends_with(svg, "</svg>\n"), "one whole SVG document");
  return 0;
}
