// zamto-conf [--check] [FILE]: reads FILE (default: the library's configuration path) exactly
// as the library does at start-up and prints the resulting settings. With --check it also
// reports on standard error every setting line that does not take effect as written.
//
// Exit status: 0 when all is well, 1 when --check found something or FILE cannot be read, 2
// when the command line is wrong.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "checker.h"
#include "default_path.h"
#include "input_kind.h"
#include "listing.h"
#include "zamto_tool_cli.h"

namespace {

constexpr int kExitFindings = 1;

std::string help_text() {
  return std::string(
             "Usage: zamto-conf [--check] [FILE]\n"
             "Shows the settings libzamto_os_api reads from a configuration file.\n"
             "\n"
             "Reads FILE as libzamto_os_api reads its configuration at start-up and prints\n"
             "every setting of the resulting record (NAME = value, in record order).\n"
             "FILE - reads standard input; FILE may be a pipe, but not a device other than a\n"
         "terminal. FILE defaults to the file the library reads,\n"
             "here ") +
         zamto_conf_tool::builtin_path() +
         "\n"
         "(ZAMTO_CONF_PATH in the environment overrides the build's default).\n"
         "\n"
         "Options:\n"
         "  --check        also report on standard error, with its line number, every\n"
         "                 setting line that does not take effect as written (the first\n"
         "                 1000, then how many more)\n"
         "  -h, --help     show this text\n"
         "  --version      show the version\n"
         "\n"
         "Exit status: 0 all is well, 1 --check found something or FILE cannot be read,\n"
         "2 wrong usage. The value of SSID_PWD is never shown.\n";
}

int unreadable(const char *path, const char *why) {
  fprintf(stderr, "zamto-conf: cannot read %s: %s\n", path, why);
  return zamto_tool::kExitFailure;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string help = help_text();
  const zamto_tool::Tool tool = {"zamto-conf", help.c_str()};
  bool check = false;
  const char *path = nullptr;
  zamto_tool::CommandLine cli(tool, argc, argv);
  while (cli.next()) {
    if (cli.is("--check"))
      check = true;
    else if (cli.is_option())
      cli.unknown_option();
    else
      cli.single_operand(&path, "FILE");
  }
  if (cli.finished()) return cli.exit_status();
  if (path == nullptr) path = zamto_conf_tool::builtin_path();
  if (strlen(path) > zamto_conf_tool::kMaxPathLength) {
    fprintf(stderr, "zamto-conf: cannot read %s: the library takes paths of at most %zu "
                    "characters\n", path, zamto_conf_tool::kMaxPathLength);
    return zamto_tool::kExitFailure;
  }
  // Read the file once here, so that a file the library could not read is an error of its
  // own rather than a quiet list of defaults.
  const char *name = zamto_tool::input_name(path);
  FILE *file = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
  if (file == nullptr) return unreadable(name, strerror(errno));
  if (!zamto_tool::is_file_or_stream(fileno(file))) {
    zamto_tool::close_input(file);
    return unreadable(name, zamto_tool::kNotFileOrStream);
  }
  zamto_conf_s_type record;
  zamto_conf_tool::Findings findings;
  const bool read_whole = zamto_conf_tool::check_file(file, record, findings);
  const int read_error = errno;
  zamto_tool::close_input(file);
  if (!read_whole) return unreadable(name, strerror(read_error));

  zamto_conf_tool::print_settings(stdout, record);
  if (!check) return zamto_tool::kExitOk;
  for (const auto &finding : findings.shown)
    fprintf(stderr, "%s:%u: %s\n", name, finding.line, finding.text.c_str());
  if (findings.not_shown != 0)
    fprintf(stderr, "zamto-conf: %s: %llu more findings not shown\n", name, findings.not_shown);
  return findings.empty() ? zamto_tool::kExitOk : kExitFindings;
}
