// conf_fuzz_input.h - what the configuration fuzzers share: a configuration file built from
// fuzz data with passwords placed in it, the file the library is pointed at, and the check
// that no text shows a password.
#ifndef ZAMTO_FUZZ_CONF_INPUT_H
#define ZAMTO_FUZZ_CONF_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zamto_fuzz {

// Every password placed in the file holds this byte, and the data's own bytes never do, so
// any text that holds it shows (part of) a password.
constexpr char kPasswordByte = '\x02';

// The data as a configuration file, with each of these bytes replaced by a password setting:
//   0x01  "SSID_PWD=" and a password, on a line of its own;
//   0x03  "ssid_pwd = " and a password, at the start of the current line's next 255-byte
//         piece (the line is padded up to it), so that it is read as a line of its own;
//   0x04  "==SSID_PWD == " and a password, on a line of its own.
std::string conf_file_from(const uint8_t *data, size_t size);

// Writes content to this process's configuration file and points the library at it.
void point_library_at(const std::string &content);

// From now on, every log line that shows a password ends the process.
void watch_log_for_passwords();

// Ends the process when text (of size bytes) shows a password.
void expect_no_password(const char *what, const char *text, size_t size);

}  // namespace zamto_fuzz

#endif  // ZAMTO_FUZZ_CONF_INPUT_H
