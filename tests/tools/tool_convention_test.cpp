// Every tool follows one command-line convention: -h/--help and --version on stdout with exit
// 0, a usage error as one line on stderr pointing to --help with exit 2, a run-time failure as
// "NAME: what: system error" with exit 1, and "-" as standard input where the tool reads a file.
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"
#include "test_env.h"

namespace zamto_test {
namespace {

// One row per tool. `failing` makes the tool fail at run time on something that does not
// exist (named in the message); `from_stdin`, when the tool reads a file, reads an empty
// standard input, and `stdin_status` is the exit status that gives.
struct ToolRow {
  const char *name;
  std::vector<std::string> failing;
  std::string missing;
  std::vector<std::string> from_stdin;
  int stdin_status;
};

// Shown by name in the test list, not as bytes.
void PrintTo(const ToolRow &row, std::ostream *out) { *out << row.name; }

const ToolRow kTools[] = {
    {"zamto-conf", {"/nonexistent/zamto.conf"}, "/nonexistent/zamto.conf", {"--check", "-"}, 0},
    {"zamto-diag", {"/nonexistent/capture"}, "/nonexistent/capture", {"-"}, 1},
    {"zamto-alarmd", {"--socket", "/nonexistent/folder/alarm_svc"},
     "/nonexistent/folder/alarm_svc", {}, 0},
    {"zamto-msg", {"send", "--from", "IMC", "--to", "IPE", "--type", "1", "--payload-file",
                   "/nonexistent/payload"}, "/nonexistent/payload",
     // An empty payload, sent to a queue nobody opened.
     {"send", "--from", "IMC", "--to", "IPE", "--type", "1", "--payload-file", "-"}, 1},
    {"zamto-sandbox", {"--conf", "/nonexistent/zamto.conf", "--", "true"},
     "/nonexistent/zamto.conf", {}, 0},
};

const std::map<std::string, std::string> &tool_paths() {
  static const std::map<std::string, std::string> paths = {
#include "tool_paths.inc"
  };
  return paths;
}

// Runs the tool (under the emulator in a cross build) with standard input from `input`.
ProgramRun run(const std::string &tool, const std::vector<std::string> &args,
               const std::string &input = "/dev/null") {
  EXPECT_NE(freopen(input.c_str(), "r", stdin), nullptr);
  TempDir scratch;
  return run_program(tool_paths().at(tool), args, scratch.path());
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

TEST_P(ToolConvention, RunTimeFailureNamesWhatAndWhy) {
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

}  // namespace
}  // namespace zamto_test
