// Every program installed in bin follows one command-line convention: -h/--help and --version
// on stdout with exit 0, a usage error as one line on stderr pointing to --help with exit 2, a
// run-time failure as "NAME: what: system error" with exit 1, a lost write to standard output
// as one line with exit 1, and "-" as standard input where the program reads a file.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"
#include "test_env.h"

namespace zamto_test {
namespace {

// One row per tool. `failing`, when the tool opens files, makes it fail at run time on
// something that does not exist (named in the message); `from_stdin`, when the tool reads a
// file, reads an empty standard input, and `stdin_status` is the exit status that gives;
// `writing`, when the tool has output of its own beyond its help, prints some, with
// `writing_input` (bytes) as standard input.
struct ToolRow {
  const char *name;
  std::vector<std::string> failing;
  std::string missing;
  std::vector<std::string> from_stdin;
  int stdin_status;
  std::vector<std::string> writing;
  std::string writing_input;
};

// Shown by name in the test list, not as bytes.
void PrintTo(const ToolRow &row, std::ostream *out) { *out << row.name; }

// One packet of the host diagnostic service: its 12-byte header (length 20, code 0x1c8b, time
// 0), the position-log header (value 1, pid 4242) and a 2-byte record.
const char kOnePacket[] = "\x14\x00\x00\x00\x8b\x1c\x00\x00\x00\x00\x00\x00"
                          "\x01\x00\x92\x10\x00\x00\xaa\xbb";

const ToolRow kTools[] = {
    {"zamto-conf", {"/nonexistent/zamto.conf"}, "/nonexistent/zamto.conf", {"--check", "-"}, 0,
     {"-"}, ""},
    {"zamto-diag", {"/nonexistent/capture"}, "/nonexistent/capture", {"-"}, 1, {"-"},
     std::string(kOnePacket, sizeof(kOnePacket) - 1)},
    {"zamto-alarmd", {"--socket", "/nonexistent/folder/alarm_svc"},
     "/nonexistent/folder/alarm_svc", {}, 0, {}, ""},
    {"zamto-msg", {"send", "--from", "IMC", "--to", "IPE", "--type", "1", "--payload-file",
                   "/nonexistent/payload"}, "/nonexistent/payload",
     // An empty payload, sent to a queue nobody opened.
     {"send", "--from", "IMC", "--to", "IPE", "--type", "1", "--payload-file", "-"}, 1,
     {"names"}, ""},
    {"zamto-sandbox", {"--conf", "/nonexistent/zamto.conf", "--", "true"},
     "/nonexistent/zamto.conf", {}, 0, {}, ""},
    {"zamto-demo", {}, "", {}, 0, {}, ""},
};

const std::map<std::string, std::string> &tool_paths() {
  static const std::map<std::string, std::string> paths = {
#include "tool_paths.inc"
  };
  return paths;
}

// Runs the program at `path` with standard input from `input`, by default an empty file (not
// /dev/null: the tools refuse to read devices).
ProgramRun run_path(const std::string &path, const std::vector<std::string> &args,
                    const std::string &input) {
  TempDir scratch;
  const std::string from = input.empty() ? scratch.write("empty_input", "") : input;
  EXPECT_NE(freopen(from.c_str(), "r", stdin), nullptr);
  return run_program(path, args, scratch.path());
}

// Runs the tool (under the emulator in a cross build) with standard input from `input`.
ProgramRun run(const std::string &tool, const std::vector<std::string> &args,
               const std::string &input = "") {
  return run_path(tool_paths().at(tool), args, input);
}

// Runs the tool with standard output on /dev/full, where every write fails.
ProgramRun run_into_full_device(const std::string &tool, const std::vector<std::string> &args,
                                const std::string &input = "") {
  std::vector<std::string> words = {
      "-c", "exec " + emulated_shell_command(tool_paths().at(tool)) + " \"$@\" >/dev/full", "sh"};
  words.insert(words.end(), args.begin(), args.end());
  return run_path("/bin/sh", words, input);
}

bool one_line(const std::string &text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

class ToolConvention : public ::testing::TestWithParam<ToolRow> {};

TEST(ToolTable, EveryRegisteredToolHasARow) {
  for (const auto &tool : tool_paths()) {
    bool found = false;
    for (const ToolRow &row : kTools) found = found || tool.first == row.name;
    EXPECT_TRUE(found) << tool.first << " has no row";
  }
}

TEST_P(ToolConvention, HelpAndVersionOnStandardOutput) {
  const std::string name = GetParam().name;
  for (const char *option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const ProgramRun help = run(name, {option});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  const ProgramRun version = run(name, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, name + " " ZAMTO_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST_P(ToolConvention, UsageErrorIsOneLineWithAPointerToHelp) {
  const std::string name = GetParam().name;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--no-such-option"}, {"-Z"}}) {
    SCOPED_TRACE(args[0]);
    const ProgramRun bad = run(name, args);
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, name + ": unknown option " + args[0] + " (see " + name + " --help)\n");
  }
}

TEST_P(ToolConvention, ALostWriteToStandardOutputIsAFailure) {
  const ToolRow &row = GetParam();
  TempDir dir;
  const std::string input = dir.write("input", row.writing_input);
  std::vector<std::vector<std::string>> runs = {{"--help"}, {"--version"}};
  if (!row.writing.empty()) runs.push_back(row.writing);
  for (const std::vector<std::string> &args : runs) {
    SCOPED_TRACE(args[0]);
    const ProgramRun lost = run_into_full_device(row.name, args, input);
    EXPECT_EQ(lost.exit_status, 1);
    EXPECT_TRUE(one_line(lost.err)) << lost.err;
  }
}

// Every long option the help lists is in the tool's man page (as roff writes it, "\-\-name").
TEST_P(ToolConvention, ManPageDocumentsEveryOptionOfTheHelp) {
  const std::string name = GetParam().name;
  std::ifstream page_file(std::string(ZAMTO_MAN_DIR "/") + name + ".1");
  ASSERT_TRUE(page_file) << "no man page for " << name;
  std::ostringstream page;
  page << page_file.rdbuf();
  const std::string help = run(name, {"--help"}).out;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
    const std::string option = help.substr(at, end - at);
    if (option.size() == 2) continue;  // "--" alone
    std::string roff;
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.str().find(roff), std::string::npos) << name << ".1 lacks " << option;
  }
}

// Only the tools that open files.
class ToolOpeningFiles : public ToolConvention {};

TEST_P(ToolOpeningFiles, RunTimeFailureNamesWhatAndWhy) {
  const ToolRow &row = GetParam();
  const ProgramRun failed = run(row.name, row.failing);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_TRUE(one_line(failed.err)) << failed.err;
  EXPECT_EQ(failed.err.rfind(std::string(row.name) + ": ", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find(row.missing + ": No such file or directory"), std::string::npos)
      << failed.err;
}

// Only the tools that read a file from the user.
class ToolReadingFiles : public ToolConvention {};

std::vector<ToolRow> tools_reading_files() {
  std::vector<ToolRow> rows;
  for (const ToolRow &row : kTools)
    if (!row.from_stdin.empty()) rows.push_back(row);
  return rows;
}

std::vector<ToolRow> tools_opening_files() {
  std::vector<ToolRow> rows;
  for (const ToolRow &row : kTools)
    if (!row.failing.empty()) rows.push_back(row);
  return rows;
}

TEST_P(ToolReadingFiles, DashReadsStandardInput) {
  const ToolRow &row = GetParam();
  const ProgramRun from_stdin = run(row.name, row.from_stdin);
  EXPECT_EQ(from_stdin.exit_status, row.stdin_status) << from_stdin.err;
  // What a tool says of a file named "-" (other files, like a queue's pipe, may be missing).
  EXPECT_EQ(from_stdin.err.find(" -: No such file"), std::string::npos) << from_stdin.err;
}

// zamto-conf reads by default the file the library reads, and a FILE given wins over it.
TEST(ToolHostSettings, ZamtoConfFollowsTheConfigurationPath) {
  TempDir dir;
  const std::string from_env = dir.write("env.conf", "DEBUG_LEVEL = 3\n");
  const std::string named = dir.write("named.conf", "DEBUG_LEVEL = 1\n");
  ASSERT_EQ(setenv("ZAMTO_CONF_PATH", from_env.c_str(), 1), 0);
  EXPECT_EQ(run("zamto-conf", {}).out.rfind("DEBUG_LEVEL = 3\n", 0), 0u);
  EXPECT_EQ(run("zamto-conf", {named}).out.rfind("DEBUG_LEVEL = 1\n", 0), 0u);
  ASSERT_EQ(unsetenv("ZAMTO_CONF_PATH"), 0);
}

// The shared command line says which tool lost its output, and why.
TEST(ToolStandardOutput, ALostWriteNamesTheToolAndTheReason) {
  TempDir dir;
  const ProgramRun lost = run_into_full_device("zamto-conf", {dir.write("empty.conf", "")});
  EXPECT_EQ(lost.exit_status, 1);
  EXPECT_EQ(lost.err, "zamto-conf: standard output: No space left on device\n");
}

// The demo's one program in bin checks its options before it starts a module.
TEST(ToolDemo, AUsageErrorStartsNoModule) {
  const ProgramRun bad = run("zamto-demo", {"--count", "0"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "zamto-demo: option --count takes a whole number from 1 to 1000000, not '0' "
            "(see zamto-demo --help)\n");
}

TEST(ToolStandardInput, ZamtoConfChecksWhatItReads) {
  TempDir dir;
  const std::string input = dir.write("in.conf", "DEBUG_LEVEL = 4\nNO_SUCH_KEY = 1\n");
  const ProgramRun checked = run("zamto-conf", {"--check", "-"}, input);
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_EQ(checked.out.rfind("DEBUG_LEVEL = 4\n", 0), 0u);
  EXPECT_EQ(checked.err.rfind("standard input:2: ", 0), 0u) << checked.err;
}

std::string row_name(const ::testing::TestParamInfo<ToolRow> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolConvention, ::testing::ValuesIn(kTools), row_name);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolReadingFiles, ::testing::ValuesIn(tools_reading_files()),
                         row_name);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolOpeningFiles, ::testing::ValuesIn(tools_opening_files()),
                         row_name);

}  // namespace
}  // namespace zamto_test
