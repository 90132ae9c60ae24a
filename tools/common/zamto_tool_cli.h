// zamto_tool_cli.h - the command line every zamto tool shares.
//
// One convention for all tools:
//   -h, --help      the tool's help on standard output, exit 0
//   --version       "NAME VERSION" on standard output, exit 0
//   usage error     one line on standard error, "NAME: WHAT (see NAME --help)", exit 2
//   run-time error  "NAME: FILE-OR-SOCKET: system error" on standard error, exit 1
//   lost output     a failed write to standard output, checked at exit: "NAME: standard
//                   output: system error" on standard error, exit 1
//   -               standard input, where the tool reads a file
//   --              ends the options; everything after it is an operand
//
// Use:
//   constexpr zamto_tool::Tool kTool = {"zamto-foo", "Usage: zamto-foo [--bar N] FILE\n..."};
//   zamto_tool::CommandLine cli(kTool, argc, argv);
//   while (cli.next()) {
//     if (!cli.is_option()) file = cli.arg();
//     else if (cli.is("--bar", 'b')) cli.int_value(1, 100, &bar);
//     else cli.unknown_option();
//   }
//   if (cli.finished()) return cli.exit_status();
//   FILE *in = zamto_tool::open_input(kTool, file);
//   if (in == nullptr) return zamto_tool::kExitFailure;     // the reason is printed
//
// The help text should start with a "Usage:" line and list options as "  -x, --name ARG  text";
// the man page (man/NAME.1) says the same at length. This interface is stable: tools outside
// this folder depend on it.
#ifndef ZAMTO_TOOL_CLI_H
#define ZAMTO_TOOL_CLI_H

#include <stdio.h>

namespace zamto_tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Tool {
  const char *name;  // as the user types it, e.g. "zamto-diag"
  const char *help;  // printed as it stands by -h and --help
};

// The project's version, as --version prints it.
const char *version();

// Walks the arguments one at a time. The first CommandLine of a process also sets up the
// check of standard output at exit. -h/--help and --version are answered inside next(); a
// usage error is printed once (the first one) and ends the walk.
class CommandLine {
 public:
  CommandLine(const Tool &tool, int argc, char **argv);

  // Steps to the next argument; false when there is none left or the walk has finished (help,
  // version or a usage error).
  bool next();
  // The current argument as given (for an operand, its text).
  const char *arg() const { return argv_[index_]; }
  // True when the current argument is an option: starts with '-', is not "-" itself, and no
  // "--" came before it.
  bool is_option() const { return option_; }
  // True when the current option is LONG_NAME (given as "--name" or "--name=VALUE") or the
  // single-letter SHORT_NAME ("-n").
  bool is(const char *long_name, char short_name = 0) const;
  // The current option's value: the text after '=' or the next argument. On a missing value it
  // records a usage error and returns nullptr.
  const char *value();
  // Reads the current option's value as a whole decimal number from MIN to MAX; false with a
  // usage error recorded when it is missing or not such a number.
  bool int_value(long min, long max, int *out);
  bool long_value(long min, long max, long *out);
  // Stores the current operand in *slot when it is still empty; otherwise a usage error
  // "only one WHAT may be given".
  void single_operand(const char **slot, const char *what);
  // A usage error for the current argument as an unknown option.
  void unknown_option();
  // Records a usage error in the caller's words (printf format); only the first one is printed.
  void usage_error(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // True when the tool should stop now with exit_status(): after help, version or a usage
  // error.
  bool finished() const { return finished_; }
  int exit_status() const { return exit_status_; }

 private:
  const Tool &tool_;
  int argc_;
  char **argv_;
  int index_ = 0;
  bool option_ = false;
  bool options_done_ = false;
  bool finished_ = false;
  int exit_status_ = kExitOk;
};

// "NAME: WHAT: strerror(error)" on standard error; returns kExitFailure.
int failure(const Tool &tool, const char *what, int error);

// Opens PATH for reading, "-" meaning standard input. On failure prints the reason (as
// failure() does) and returns nullptr.
FILE *open_input(const Tool &tool, const char *path, const char *mode = "r");
// Closes what open_input() gave, leaving standard input open.
void close_input(FILE *file);
// Opens PATH for writing, "-" meaning standard output. On failure prints the reason and
// returns nullptr.
FILE *open_output(const Tool &tool, const char *path, const char *mode = "w");
// Closes what open_output() gave (standard output is flushed and left open); false after
// printing the reason when what was written did not all reach the file.
bool close_output(const Tool &tool, FILE *file, const char *path);
// How PATH is named in messages: "standard input" for "-".
const char *input_name(const char *path);

}  // namespace zamto_tool

#endif  // ZAMTO_TOOL_CLI_H
