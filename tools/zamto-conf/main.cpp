// zamto-conf [--check] [FILE]: reads FILE (default: the built-in configuration path) exactly
// as the library does at start-up and prints the resulting settings. With --check it also
// reports on standard error every setting line that does not take effect as written.
//
// Exit status: 0 when all is well, 1 when --check found something, 2 when FILE cannot be
// read or the command line is wrong.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "checker.h"
#include "default_path.h"
#include "listing.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUnreadable = 2;

void print_usage(FILE *out) {
  fprintf(out,
          "usage: zamto-conf [--check] [FILE]\n"
          "\n"
          "Reads FILE as libzamto_os_api reads its configuration at start-up and prints\n"
          "every setting of the resulting record (NAME = value, in record order).\n"
          "FILE defaults to %s.\n"
          "\n"
          "  --check   also report on standard error, with its line number, every setting\n"
          "            line that does not take effect as written\n"
          "  --help    show this text\n"
          "\n"
          "Exit status: 0 all is well, 1 --check found something, 2 FILE cannot be read\n"
          "or the command line is wrong. The value of SSID_PWD is never shown.\n",
          zamto_conf_tool::builtin_path());
}

int unreadable(const char *path, int error) {
  fprintf(stderr, "zamto-conf: cannot read %s: %s\n", path, strerror(error));
  return kExitUnreadable;
}

}  // namespace

int main(int argc, char **argv) {
  bool check = false;
  const char *path = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!options_done && strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)) {
      print_usage(stdout);
      return kExitClean;
    } else if (!options_done && strcmp(arg, "--check") == 0) {
      check = true;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      fprintf(stderr, "zamto-conf: unknown option %s\n", arg);
      print_usage(stderr);
      return kExitUnreadable;
    } else if (path == nullptr) {
      path = arg;
    } else {
      fprintf(stderr, "zamto-conf: only one FILE may be given\n");
      print_usage(stderr);
      return kExitUnreadable;
    }
  }
  if (path == nullptr) path = zamto_conf_tool::builtin_path();
  if (strlen(path) > zamto_conf_tool::kMaxPathLength) {
    fprintf(stderr, "zamto-conf: cannot read %s: the library takes paths of at most %zu "
                    "characters\n", path, zamto_conf_tool::kMaxPathLength);
    return kExitUnreadable;
  }

  // Read the file once here, so that a file the library could not read is an error of its
  // own rather than a quiet list of defaults.
  FILE *file = fopen(path, "r");
  if (file == nullptr) return unreadable(path, errno);
  zamto_conf_s_type record;
  std::vector<zamto_conf_tool::Finding> findings;
  const bool read_whole = zamto_conf_tool::check_file(file, record, findings);
  const int read_error = errno;
  fclose(file);
  if (!read_whole) return unreadable(path, read_error);

  zamto_conf_tool::print_settings(stdout, record);
  if (!check) return kExitClean;
  for (const auto &finding : findings)
    fprintf(stderr, "%s:%u: %s\n", path, finding.line, finding.text.c_str());
  return findings.empty() ? kExitClean : kExitFindings;
}
