// request_report.h - what zamto-alarmd prints about each request it received.
#ifndef ZAMTO_ALARMD_REQUEST_REPORT_H
#define ZAMTO_ALARMD_REQUEST_REPORT_H

#include <stdint.h>

#include <string>

namespace alarmd {

// The interval in milliseconds when text is 1 to 10 decimal digits and nothing else.
bool parse_interval_ms(const std::string &text, uint64_t *interval_ms);

// "2026-12-22T18:58:04.123Z": the wall clock now, in UTC.
std::string wall_time_now();

// The line of an accepted request:
//   TIME wake-up in N ms at monotonic M ms
std::string accepted_line(uint64_t interval_ms, int64_t wake_at_monotonic_ms);

// The line of a refused request:
//   TIME refused "TEXT": REASON
// with at most 32 bytes of the text, quotes and backslashes escaped, other bytes outside
// printable ASCII as \xNN, and ... after a text that was cut.
std::string refused_line(const std::string &text, const std::string &reason);

}  // namespace alarmd

#endif  // ZAMTO_ALARMD_REQUEST_REPORT_H
