// Fuzzes zamto-conf's checker against the library: on every file the record the checker fills
// is byte for byte the one the library's start-up fills, and no finding, listing or log line
// shows a password. Findings come in line order and name lines of the file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "checker.h"
#include "conf_fuzz_input.h"
#include "listing.h"
#include "zamto_os_api.h"

namespace {

// Aborting is what makes the fuzzer keep the input as a crash.
[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "checker: %s\n", what.c_str());
  abort();
}

// Counts a last line that has no line feed: "a\nb" has two lines, "a\n" has one and an empty file
// has none.
unsigned line_count(const std::string &file) {
  unsigned lines = 0;
  for (char c : file) lines += c == '\n';
  return lines + (!file.empty() && file.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zamto_fuzz::watch_log_for_passwords();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string content = zamto_fuzz::conf_file_from(data, size);
  // The file must be in place before the library's start-up, so that it and the checker read the
  // same bytes.
  zamto_fuzz::point_library_at(content);
  (void)zamto_conf_init();

  // Opened for reading only, so the cast never leads to a write into the string. Some C libraries
  // refuse a buffer of size 0; an empty file is then read from /dev/null instead.
  FILE *file = fmemopen(const_cast<char *>(content.data()), content.size(), "r");
  if (file == nullptr) {
    if (!content.empty()) abort();
    file = fopen("/dev/null", "r");
  }
  zamto_conf_s_type record;
  zamto_conf_tool::Findings findings;
  if (!zamto_conf_tool::check_file(file, record, findings)) fail("read error");
  fclose(file);

  // Compares padding too, so the checker has to set every byte of the record, which starts out
  // uninitialised here.
  if (memcmp(&record, &zamto_conf, sizeof(record)) != 0) {
    const auto *mine = reinterpret_cast<const unsigned char *>(&record);
    const auto *library = reinterpret_cast<const unsigned char *>(&zamto_conf);
    // Needs no bound, since memcmp has just found a difference.
    size_t at = 0;
    while (mine[at] == library[at]) ++at;
    fail("record differs from the library's at byte " + std::to_string(at));
  }

  const unsigned lines = line_count(content);
  unsigned previous = 1;
  if (findings.shown.size() > zamto_conf_tool::kMaxShownFindings) fail("more findings than shown");
  for (const auto &finding : findings.shown) {
    zamto_fuzz::expect_no_password("a finding", finding.text.data(), finding.text.size());
    if (finding.line < previous || finding.line > lines)
      fail("finding on line " + std::to_string(finding.line) + " of " + std::to_string(lines));
    previous = finding.line;
  }

  char *listing = nullptr;
  size_t listing_size = 0;
  FILE *out = open_memstream(&listing, &listing_size);
  if (out == nullptr) abort();
  zamto_conf_tool::print_settings(out, record);
  // Closing brings the buffer pointer and size up to date, so it comes before the check. The
  // buffer then belongs to this function, which frees it.
  fclose(out);
  zamto_fuzz::expect_no_password("the listing", listing, listing_size);
  free(listing);
  return 0;
}
