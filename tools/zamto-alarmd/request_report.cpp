/*
 * Checks the text of a request and words the line printed for it. The interval parser decides
 * whether a request is well formed; both line builders put the current UTC time first, and the
 * refusal also passes the client's bytes through an escaping step so that they cannot break the
 * line.
 */
#include "request_report.h"

#include <stdio.h>
#include <time.h>

namespace alarmd {

namespace {
constexpr size_t kMaxDigits = 10;
constexpr size_t kShownBytes = 32;

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    }
  }
  out += '"';
  if (text.size() > kShownBytes) out += "...";
  return out;
}

}  // namespace

bool parse_interval_ms(const std::string &text, uint64_t *interval_ms) {
  // Ten digits reach at most 9999999999, far below the uint64_t limit, so the sum below cannot
  // overflow. On failure *interval_ms stays untouched.
  if (text.empty() || text.size() > kMaxDigits) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *interval_ms = value;
  return true;
}

std::string wall_time_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char date[32];
  strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &utc);
  char text[48];
  // Whole division drops the rest: 123999999 ns shows as .123.
  snprintf(text, sizeof(text), "%s.%03ldZ", date, now.tv_nsec / 1000000);
  return text;
}

std::string accepted_line(uint64_t interval_ms, int64_t wake_at_monotonic_ms) {
  return wall_time_now() + " wake-up in " + std::to_string(interval_ms) + " ms at monotonic " +
         std::to_string(wake_at_monotonic_ms) + " ms";
}

std::string refused_line(const std::string &text, const std::string &reason) {
  return wall_time_now() + " refused " + quoted(text) + ": " + reason;
}

}  // namespace alarmd
