// zamto-msg chart on arbitrary bytes: the timeline's reader either takes the text or refuses
// it with one line that says where; whatever it takes, every page is one whole SVG document
// within the size renderers accept, holding no character that XML forbids. The same bytes as
// monitor events, written by the monitor's timeline, are read back whole (written_timeline.h).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "chart_pages.h"
#include "sequence_model.h"
#include "sequence_svg.h"
#include "written_timeline.h"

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

// No C0 control but tab and line ends, no U+FFFE or U+FFFF (EF BF BE, EF BF BF).
bool xml_characters_only(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0xef && text.compare(i + 1, 1, "\xbf") == 0 && i + 2 < text.size() &&
        (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xbe)
      return false;
  }
  return true;
}

// The width="W" height="H" of the document's root.
bool within_renderers_limit(const std::string &svg) {
  double width = 0, height = 0;
  const size_t at = svg.find("<svg ");
  return at != std::string::npos &&
         sscanf(svg.c_str() + at, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%lf\" "
                "height=\"%lf\"", &width, &height) == 2 &&
         width < 32767 && height < 32767;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_written_timeline(data, size);
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (in == nullptr) return 0;  // fmemopen refuses an empty buffer on some C libraries
  zamto_msg::SequenceModel model;
  std::string error;
  const bool read = zamto_msg::read_sequence(in, &model, &error);
  fclose(in);
  if (!read) {
    require(one_line(error), "a refused text is told in one line");
    require(error.rfind("byte ", 0) == 0, "a refused text says at which byte");
    return 0;
  }
  const zamto_msg::ChartPages pages = zamto_msg::chart_pages(model, zamto_msg::ChartSelection());
  require(!pages.pages.empty(), "at least one page");
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    const std::string svg = zamto_msg::sequence_svg(model, pages, i);
    require(svg.rfind("<?xml", 0) == 0 && ends_with(svg, "</svg>\n"), "one whole SVG document");
    require(xml_characters_only(svg), "only characters XML allows");
    require(within_renderers_limit(svg), "a page under 32767 px either way");
  }
  return 0;
}
