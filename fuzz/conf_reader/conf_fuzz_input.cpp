/*
 * Turns fuzz bytes into a configuration file, stores it where the library will read it, and aborts
 * when a marked password turns up in text. The marker byte is put in with the passwords and
 * replaced by 'x' in the remaining input, so one search for it settles the check. The log callback
 * and the direct callers share that search. The path of the temporary file is kept for the whole
 * process, and each input overwrites its content.
 */
#include "conf_fuzz_input.h"

#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>


namespace zamto_fuzz {

namespace {

constexpr size_t kPiece = 255;  // bytes the reader takes at most per read
// The marker stands at both ends, so a password cut short on one side is still noticed.
const char kPassword[] = "\x02pw\x02";

std::string &conf_path() {
  static std::string path;
  return path;
}

void remove_conf_file() { unlink(conf_path().c_str()); }

void check_log_line(const struct __android_logger_data *, const char *message) {
  expect_no_password("the log", message, strlen(message));
}

}  // namespace

std::string conf_file_from(const uint8_t *data, size_t size) {
  std::string file;
  size_t column = 0;  // bytes since the last line feed
  // Does not touch column, so each caller sets it to 0 afterwards.
  auto fresh_line = [&] {
    if (column != 0) file += '\n';
  };
  auto append = [&](const std::string &text) {
    file += text;
    const size_t feed = text.rfind('\n');
    // Text without a line feed extends the line; otherwise only what follows the last feed counts:
    // "ab\ncd" gives 5 - 2 - 1 = 2.
    column = feed == std::string::npos ? column + text.size() : text.size() - feed - 1;
  };
  for (size_t i = 0; i < size; ++i) {
    const char byte = static_cast<char>(data[i]);
    switch (byte) {
      case '\x01':
        fresh_line();
        column = 0;
        append(std::string("SSID_PWD=") + kPassword);
        break;
      case '\x03':
        // At column 300, 300 % 255 = 45, so 210 fillers bring the line to 510. A column already on
        // a multiple of 255 gets none.
        if (column % kPiece != 0) append(std::string(kPiece - column % kPiece, 'x'));
        append(std::string("ssid_pwd = ") + kPassword);
        break;
      case '\x04':
        fresh_line();
        column = 0;
        append(std::string("==SSID_PWD == ") + kPassword);
        break;
      default:
        append(std::string(1, byte == kPasswordByte ? 'x' : byte));
        break;
    }
  }
  return file;
}

void point_library_at(const std::string &content) {
  std::string &path = conf_path();
  if (path.empty()) {
    char name[] = "/tmp/zamto_conf_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) abort();
    close(fd);
    path = name;
    // Registered after the path's static string was built, so at exit the handler runs before that
    // string is destroyed.
    atexit(remove_conf_file);
    // Read by the platform layer once, on the library's first start-up.
    if (setenv("ZAMTO_CONF_PATH", name, 1) != 0) abort();
  }
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(content.data(), 1, content.size(), file) != content.size() ||
      fclose(file) != 0)
    abort();
}

void watch_log_for_passwords() {
  __android_log_set_logger(check_log_line);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

void expect_no_password(const char *what, const char *text, size_t size) {
  // Searches by size, so the text may hold zero bytes and needs no terminator.
  if (memchr(text, kPasswordByte, size) == nullptr) return;
  fprintf(stderr, "a password reached %s: ", what);
  for (size_t i = 0; i < size; ++i)
    fputs(text[i] == kPasswordByte ? "<PW>" : std::string(1, text[i]).c_str(), stderr);
  fputc('\n', stderr);
  abort();
}

}  // namespace zamto_fuzz
