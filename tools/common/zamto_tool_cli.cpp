// The shared command line of the zamto tools (see the header for the convention).
#include "zamto_tool_cli.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace zamto_tool {

const char *version() { return ZAMTO_TOOL_VERSION; }

namespace {

// Points at the caller's Tool::name without copying it, so that text must last until the check at
// exit.
const char *exiting_tool_name = nullptr;

// A lost write to standard output makes the run a failure, as in GNU tools, whatever the
// tool printed and however it returns from main. A failed write leaves its bytes pending in
// the stream, so flushing once more names the reason. The stream stays open: what runs at exit
// after this may still print.
void check_standard_output() {
  // Read before clearerr wipes it: an earlier write may have failed even when the flush below
  // succeeds.
  const bool failed_before = ferror(stdout) != 0;
  clearerr(stdout);
  errno = 0;
  const bool failed_now = fflush(stdout) != 0;
  if (!failed_before && !failed_now) return;
  const int error = errno;
  fprintf(stderr, "%s: standard output: %s\n", exiting_tool_name,
          error != 0 ? strerror(error) : "write error");
  // Exit handlers are already running, so exit must not be called again; _exit replaces the status
  // main returned.
  _exit(kExitFailure);
}

}  // namespace

CommandLine::CommandLine(const Tool &tool, int argc, char **argv)
    : tool_(tool), argc_(argc), argv_(argv) {
  // A null name marks the first construction, so the handler is registered once; later objects
  // only change the name it prints.
  if (exiting_tool_name == nullptr) atexit(check_standard_output);
  exiting_tool_name = tool.name;
}

bool CommandLine::next() {
  // index_ starts at 0 and is raised before use, which skips the program name in argv[0].
  while (!finished_ && ++index_ < argc_) {
    const char *text = argv_[index_];
    option_ = !options_done_ && text[0] == '-' && text[1] != '\0';
    if (!option_) return true;
    if (strcmp(text, "--") == 0) {
      // Only the first "--" is dropped; a second one comes back as an operand.
      options_done_ = true;
      continue;
    }
    if (is("--help", 'h')) {
      fputs(tool_.help, stdout);
    } else if (is("--version")) {
      printf("%s %s\n", tool_.name, version());
    } else {
      return true;
    }
    finished_ = true;
    exit_status_ = kExitOk;
  }
  return false;
}

bool CommandLine::is(const char *long_name, char short_name) const {
  if (!option_) return false;
  const char *text = argv_[index_];
  // The letter must stand alone: "-n5" does not match 'n'.
  if (short_name != 0 && text[1] == short_name && text[2] == '\0') return true;
  const size_t length = strlen(long_name);
  // The name must end at the match: "--bar" accepts "--bar=5" but not "--barrel".
  return strncmp(text, long_name, length) == 0 && (text[length] == '\0' || text[length] == '=');
}

const char *CommandLine::value() {
  const char *text = argv_[index_];
  const char *equals = text[1] == '-' ? strchr(text, '=') : nullptr;
  if (equals != nullptr) return equals + 1;
  // Moves index_, so next() skips the value and arg() now returns it. The value may start with
  // '-': "--bar -5" gives "-5".
  if (index_ + 1 < argc_) return argv_[++index_];
  usage_error("option %s needs a value", text);
  return nullptr;
}

bool CommandLine::long_value(long min, long max, long *out) {
  // Saved first, because value() may move index_ past the option that the message names.
  const char *option = argv_[index_];
  const char *text = value();
  if (text == nullptr) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  const long parsed = strtol(text, &end, 10);
  // An empty value leaves end at text, and "12x" leaves it at 'x'; both are refused.
  if (end == text || *end != '\0' || errno != 0 || parsed < min || parsed > max) {
    usage_error("option %.*s takes a whole number from %ld to %ld, not '%s'",
                static_cast<int>(strcspn(option, "=")), option, min, max, text);
    return false;
  }
  *out = parsed;
  return true;
}

// min and max must fit in an int, since the range check is what keeps the cast from changing the
// number.
bool CommandLine::int_value(long min, long max, int *out) {
  long parsed = 0;
  if (!long_value(min, max, &parsed)) return false;
  *out = static_cast<int>(parsed);
  return true;
}

void CommandLine::single_operand(const char **slot, const char *what) {
  if (*slot == nullptr)
    *slot = arg();
  else
    usage_error("only one %s may be given", what);
}

void CommandLine::unknown_option() { usage_error("unknown option %s", argv_[index_]); }

void CommandLine::usage_error(const char *format, ...) {
  if (finished_) return;
  fprintf(stderr, "%s: ", tool_.name);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, " (see %s --help)\n", tool_.name);
  finished_ = true;
  exit_status_ = kExitUsage;
}

int failure(const Tool &tool, const char *what, int error) {
  fprintf(stderr, "%s: %s: %s\n", tool.name, what, strerror(error));
  return kExitFailure;
}

const char *input_name(const char *path) {
  return strcmp(path, "-") == 0 ? "standard input" : path;
}

FILE *open_input(const Tool &tool, const char *path, const char *mode) {
  // mode has no effect here: stdin is returned as it was already opened.
  if (strcmp(path, "-") == 0) return stdin;
  FILE *file = fopen(path, mode);
  if (file == nullptr) failure(tool, path, errno);
  return file;
}

void close_input(FILE *file) {
  // Accepts the nullptr of a failed open_input().
  if (file != nullptr && file != stdin) fclose(file);
}

FILE *open_output(const Tool &tool, const char *path, const char *mode) {
  if (strcmp(path, "-") == 0) return stdout;
  FILE *file = fopen(path, mode);
  if (file == nullptr) failure(tool, path, errno);
  return file;
}

bool close_output(const Tool &tool, FILE *file, const char *path) {
  // An error met by an earlier write left no errno behind that can still be trusted.
  int err = ferror(file) != 0 ? EIO : 0;
  const int closed = file == stdout ? fflush(file) : fclose(file);
  if (closed != 0) err = errno;
  if (err == 0) return true;
  failure(tool, strcmp(path, "-") == 0 ? "standard output" : path, err);
  return false;
}

}  // namespace zamto_tool
