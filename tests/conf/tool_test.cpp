// zamto-conf, run as a program the way a person runs it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_exec.h"
#include "conf_rules.h"
#include "conf_test_util.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace {

// Result of one run: the decoded exit code, not the raw wait status, and the full text of both
// output streams.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Reads in binary so that bytes are compared exactly as written. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool with args through /bin/sh; `feeder` is a shell command whose output is piped
// to the tool's standard input.
ToolRun run_tool(const zamto_test::TempDir &dir, const std::string &args,
                 const std::string &feeder = "") {
  // Each run in the same directory reuses these two files. The shell's > empties them first, and
  // their text is copied into the result, so earlier ToolRun values stay valid.
  const std::string out = dir.file("tool.out");
  const std::string err = dir.file("tool.err");
  // The redirections come last, so in a pipeline they apply to the tool and not to the feeder.
  // args goes in unquoted, which lets a caller pass several arguments or a redirection such as "-
  // </dev/zero"; paths in it need quoted().
  const std::string command = (feeder.empty() ? "" : feeder + " | ") +
                              zamto_test::emulated_shell_command(ZAMTO_CONF_TOOL) + " " + args +
                              " >'" + out + "' 2>'" + err + "'";
  // A pipeline's status is that of its last command, so this is the tool's result even when a
  // feeder is used, and a failing feeder does not show here.
  const int status = system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit. The check is non-fatal, so the captured
  // output is still returned.
  EXPECT_TRUE(WIFEXITED(status)) << command;
  return {WEXITSTATUS(status), slurp(out), slurp(err)};
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\n" and "a" both
// give one entry, and empty text gives none.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Inside single quotes the shell takes spaces and $ literally. The path itself must not contain a
// single quote.
std::string quoted(const std::string &path) { return "'" + path + "'"; }

// One file triggers the findings, and the whole error stream is compared in order. The expected
// texts carry line numbers of that file, so inserting a line shifts the expectations after it.
TEST(ConfTool, CheckReportsEveryLineThatDoesNotTakeEffect) {
  zamto_test::TempDir dir;
  // 8 + 70 = 78 characters, 15 past the 63 that are kept.
  const std::string long_url = "https://" + std::string(70, 'r');
  const std::string long_line = "RAS_SERVER_URL=" + std::string(250, 'q') + "TLS_ENABLED=0";
  const std::string path = dir.write("all.conf",
                                     "# every kind of line\n"                     // 1
                                     "\n"                                         // 2
                                     "TLS_ENABLED = 0\n"                          // 3
                                     "tls_enabled = 1\n"                          // 4
                                     "NO_SUCH_KEY = 1\n"                          // 5
                                     "IPEPF_NUM_PARTICLES\n"                      // 6
                                     " = 5\n"                                     // 7
                                     "MAX_NUM_LCI =\n"                            // 8
                                     "IGS_DB_PATH = " + long_url + "\n"           // 9
                                     "AD_DOWNLOAD_TIMEOUT = 500\n"                // 10
                                     "IPEPF_MAX_PROPAGATE_TIME_SECS = 12abc\n"    // 11
                                     "IPEPF_ACC_MPSS = 0.5m\n"                    // 12
                                     "IPEPF_MAX_SPEED_MPS = fast\n"               // 13
                                     "PIPE_NAME_PREFIX = /tmp/pipe_\n"            // 14
                                     "HEARTBEAT_INTERVAL = 2\n"                   // 15
                                     "HEARTBEAT_INTERVAL = 3\n"                   // 16
                                     "VELDA_SERVER_URL = https://h/?a=b\n"        // 17
                                     "IPEPF_NUM_PARTICLES = 99999999999\n"        // 18
                                     "FORMAT_MAJOR_VERSION = 70000\n"             // 19
                                     + long_line + "\n"                           // 20
                                     "SSID_PWD = hunter2\n"                       // 21
                                     "IPEPF_RSSI_THRESHOLD = 1e60\n");            // 22
  const ToolRun run = run_tool(dir, "--check " + quoted(path));
  EXPECT_EQ(run.status, 1);
  const std::string at = path + ":";
  EXPECT_EQ(lines_of(run.err),
            (std::vector<std::string>{
                at + "4: unknown key \"tls_enabled\" (keys are case-sensitive: TLS_ENABLED): "
                     "the line is ignored",
                at + "5: unknown key \"NO_SUCH_KEY\": the line is ignored",
                at + "6: has no \"=\": the line is ignored",
                at + "7: has an empty key: the line is ignored",
                at + "8: MAX_NUM_LCI has an empty value: the line is ignored",
                at + "9: value of IGS_DB_PATH is longer than 63 characters: only the first 63 "
                     "are kept",
                at + "10: AD_DOWNLOAD_TIMEOUT = 500 is held to its range 10..120: it becomes 120",
                at + "11: value of IPEPF_MAX_PROPAGATE_TIME_SECS is not wholly a number: stored "
                     "as 12",
                at + "12: value of IPEPF_ACC_MPSS is not wholly a number: stored as 0.5",
                at + "13: value of IPEPF_MAX_SPEED_MPS is not a number: the field keeps its "
                     "previous value",
                at + "14: PIPE_NAME_PREFIX is set back to the built-in prefix after reading: "
                     "this value does not last",
                at + "15: HEARTBEAT_INTERVAL is given again on line 16: this value is overridden",
                at + "17: text after a further \"=\" is ignored",
                at + "18: value of IPEPF_NUM_PARTICLES is beyond the 32-bit range: stored as "
                     "1215752191",
                at + "19: value of FORMAT_MAJOR_VERSION does not fit in 16 bits: stored as 4464",
                at + "20: value of RAS_SERVER_URL is longer than 63 characters: only the first 63 "
                     "are kept",
                at + "20: is longer than 255 characters: the rest is read as a line of its own",
                // The rest of line 20, read as a line of its own.
                at + "20: unknown key \"qqqqqqqqqqTLS_ENABLED\": the line is ignored",
                at + "22: value of IPEPF_RSSI_THRESHOLD is beyond the range of a float: stored "
                     "as inf",
            }));
  // The password must appear in neither stream; the listing below shows a mask in its place.
  EXPECT_EQ(run.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(run.err.find("hunter2"), std::string::npos);
  const auto out = lines_of(run.out);
  // The listing has a line for each key, whether or not the file sets it, so adding a key changes
  // this number and the one in ShippedSampleChecksClean. It is fatal because front() and back()
  // need a non-empty vector.
  ASSERT_EQ(out.size(), 116u);
  // The file sets neither the first nor the last key, so these two values do not come from it.
  EXPECT_EQ(out.front(), "DEBUG_LEVEL = 2");
  EXPECT_EQ(out.back(), "PF_STATIC_NO_MOTION_THRESHOLD_M = 6.096");
  // These lines show that the listing agrees with the findings: 500 became 120, the second
  // HEARTBEAT_INTERVAL won, "fast" left 3.6576 in place, and the URL was cut at its second "=".
  for (const char *expected :
       {"TLS_ENABLED = 0", "SSID_PWD = ********", "HEARTBEAT_INTERVAL = 3",
        "AD_DOWNLOAD_TIMEOUT = 120", "IPEPF_ACC_MPSS = 0.5", "IPEPF_MAX_SPEED_MPS = 3.6576",
        "FORMAT_MAJOR_VERSION = 4464", "FORMAT_MINOR_VERSION = 1",
        "PIPE_NAME_PREFIX = /data/vendor/location/zamto/zamto_pipe_",
        "VELDA_SERVER_URL = https://h/?a", "IPEPF_RANDOMIZER_SEED_CONFIG = -1"}) {
    // Compares whole lines, so a longer value that merely starts with the expected text does not
    // pass.
    EXPECT_NE(std::find(out.begin(), out.end(), expected), out.end()) << expected;
  }
}

// The file holds an unknown key, which --check would report with exit status 1. Without the option
// it causes neither a message nor a failure.
TEST(ConfTool, WithoutCheckListsTheSettingsAndExitsZero) {
  zamto_test::TempDir dir;
  const std::string path = dir.write("some.conf", "NO_SUCH_KEY=1\nDEBUG_LEVEL=4\n");
  const ToolRun run = run_tool(dir, quoted(path));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(lines_of(run.out).front(), "DEBUG_LEVEL = 4");
  // The newlines on both sides pin down a whole line: a password that is not set is listed as
  // empty, not as the mask.
  EXPECT_NE(run.out.find("\nSSID_PWD = \n"), std::string::npos);
}

TEST(ConfTool, CleanFileChecksWithExitZero) {
  zamto_test::TempDir dir;
  const std::string path = dir.write("clean.conf", "# fine\n\nTLS_ENABLED=0\nIPEPF_ACC_MPSS=0.25\n");
  const ToolRun run = run_tool(dir, "--check " + quoted(path));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// Keeps the sample in step with the rules: a key or range change that makes one of its lines
// ineffective fails here, with the findings in the failure message.
TEST(ConfTool, ShippedSampleChecksClean) {
  zamto_test::TempDir dir;
  const ToolRun run = run_tool(dir, std::string("--check ") + quoted(ZAMTO_SAMPLE_CONF));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(lines_of(run.out).size(), 116u);
}

// What the tool lists for a key, read back, against what the library stored.
void expect_listed_as_stored(const zamto::conf::Key &key, const std::string &listed) {
  SCOPED_TRACE(key.name);
  // Points into the global zamto_conf, so the library must already have loaded the same file the
  // tool listed. The bytes are copied out with memcpy because the pointer is a plain char pointer
  // with no promise of alignment.
  const char *field = zamto::conf::field_of(zamto_conf, key);
  switch (key.type) {
    case ZAMTO_CONF_TYPE_INT: {
      int32 value = 0;
      // Some integer keys are two bytes wide; copying four would take in bytes of whatever
      // follows. The unsigned type makes the widened value 0 to 65535.
      if (key.size == sizeof(uint16)) {
        uint16 low;
        memcpy(&low, field, sizeof(low));
        value = low;
      } else {
        memcpy(&value, field, sizeof(value));
      }
      EXPECT_EQ(listed, std::to_string(value));
      break;
    }
    case ZAMTO_CONF_TYPE_FLOAT: {
      float value;
      memcpy(&value, field, sizeof(value));
      // Parses the listed text instead of comparing strings, so the format may change as long as
      // the exact float survives the round trip.
      const float read_back = strtof(listed.c_str(), nullptr);
      // Only NaN differs from itself. Its bits need not survive printing, so being NaN is enough;
      // other values are compared bit for bit, which also tells -0 from 0.
      if (value != value)
        EXPECT_NE(read_back, read_back) << listed;
      else
        EXPECT_EQ(memcmp(&read_back, &value, sizeof(value)), 0) << listed << " != " << value;
      break;
    }
    default:
      // The mask stands only for a password that is set; an empty one is listed as empty.
      if (zamto::conf::is_password_key(key.name) && *field != '\0')
        EXPECT_EQ(listed, zamto::conf::kPasswordMask);
      else
        EXPECT_EQ(listed, std::string(field));
      break;
  }
}

TEST(ConfTool, ListingShowsWhatTheLibraryStoresForEveryCorpusFile) {
  zamto_test::TempDir dir;
  for (const std::string &path : zamto_conf_test::corpus_files()) {
    SCOPED_TRACE(path);
    // The library loads the file in this process and the tool reads it in a child process, so two
    // separate readings are compared.
    zamto_test::set_conf_path(path);
    ASSERT_EQ(zamto_conf_init(), 0);
    const ToolRun run = run_tool(dir, quoted(path));
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.out);
    // Fatal, because the loop uses the line number as an index into kKeys. The listing must also
    // keep the order of that table.
    ASSERT_EQ(lines.size(), zamto::conf::kKeyCount);
    for (size_t i = 0; i < lines.size(); ++i) {
      const zamto::conf::Key &key = zamto::conf::kKeys[i];
      const std::string head = std::string(key.name) + " = ";
      // Must hold before substr below, which throws when the line is shorter than the key and " =
      // ".
      ASSERT_EQ(lines[i].compare(0, head.size(), head), 0) << lines[i];
      expect_listed_as_stored(key, lines[i].substr(head.size()));
    }
  }
}

TEST(ConfTool, UnreadableFileIsOneErrorAndExitOne) {
  zamto_test::TempDir dir;
  // The second path is a directory: it exists but cannot be read as a configuration file.
  for (const std::string &path : {dir.file("missing.conf"), dir.path()}) {
    SCOPED_TRACE(path);
    const ToolRun run = run_tool(dir, "--check " + quoted(path));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 1u);
    // rfind with position 0 tests for a prefix. The reason after the last colon is left unchecked.
    EXPECT_EQ(err[0].rfind("zamto-conf: cannot read " + path + ": ", 0), 0u) << err[0];
  }
}

TEST(ConfTool, ReadsPipesButRefusesDevices) {
  zamto_test::TempDir dir;
  const std::string conf = dir.write("piped.conf", "DEBUG_LEVEL = 4\nNO_SUCH_KEY = 1\n");
  // "-" makes the tool read standard input, and its findings then say "standard input" where a
  // path would stand.
  const ToolRun piped = run_tool(dir, "--check -", "cat " + quoted(conf));
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.out.find("DEBUG_LEVEL = 4\n"), std::string::npos) << piped.out;
  EXPECT_EQ(piped.err, "standard input:2: unknown key \"NO_SUCH_KEY\": the line is ignored\n");

  // A device without an end would be read for ever.
  for (const std::pair<std::string, std::string> &c :
       {std::make_pair(std::string("/dev/zero"), std::string("/dev/zero")),
        std::make_pair(std::string("- </dev/zero"), std::string("standard input"))}) {
    SCOPED_TRACE(c.first);
    const ToolRun run = run_tool(dir, "--check " + c.first);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zamto-conf: cannot read " + c.second +
                           ": not a regular file, pipe or terminal\n");
  }
}

// Only the first 1000 findings are shown, then how many more there are.
TEST(ConfTool, FindingsBeyondTheFirstThousandAreCounted) {
  struct Case {
    const char *line;
    int repeats;
    // Findings past the first 1000; 0 means that no summary line is expected.
    unsigned long long not_shown;
  };
  // An overridden key gives one finding fewer than its lines, so 1001 lines reach exactly 1000
  // without a summary, while 1300 lines give 1299 findings and 299 not shown.
  const Case cases[] = {
      {"NO_SUCH_KEY = 1", 1000, 0},
      {"NO_SUCH_KEY = 1", 1500, 500},
      {"DEBUG_LEVEL = 1", 1001, 0},  // every line but the last is overridden
      {"DEBUG_LEVEL = 1", 1300, 299},
  };
  zamto_test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.line) + " x" + std::to_string(c.repeats));
    std::string content;
    for (int i = 0; i < c.repeats; ++i) content += std::string(c.line) + "\n";
    const std::string path = dir.write("many.conf", content);
    const ToolRun run = run_tool(dir, "--check " + quoted(path));
    EXPECT_EQ(run.status, 1);
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), c.not_shown == 0 ? 1000u : 1001u);
    // Finding i must belong to line i + 1, which proves that the first thousand are kept, in file
    // order.
    for (size_t i = 0; i < 1000; ++i)
      ASSERT_EQ(err[i].rfind(path + ":" + std::to_string(i + 1) + ": ", 0), 0u) << err[i];
    if (c.not_shown != 0) {
      EXPECT_EQ(err[1000], "zamto-conf: " + path + ": " + std::to_string(c.not_shown) +
                               " more findings not shown");
    }
  }
}

TEST(ConfTool, HelpAndBadArguments) {
  zamto_test::TempDir dir;
  const ToolRun help = run_tool(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: zamto-conf [--check] [FILE]\n", 0), 0u);
  // Wrong usage gives 2, which callers can tell from the 1 for findings or an unreadable file. The
  // shell splits the next line's text into two file arguments.
  EXPECT_EQ(run_tool(dir, "--verbose").status, 2);
  EXPECT_EQ(run_tool(dir, "a.conf b.conf").status, 2);
}

}  // namespace
