// The library's lines on a host, from a module that never touches liblog: in logcat's
// threadtime layout with the process name, shown as DEBUG_LEVEL gates them, one line each,
// filtered by ANDROID_LOG_TAGS in logcat's syntax when it is set.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"
#include "test_env.h"

namespace zamto_test {
namespace {

constexpr char kDebugText[] = "OS API: zamto_mem_module_init returned 0";
constexpr char kWarningText[] = "ZAMTO OS: print out memory leaks:";

// The probe's standard error, one entry per line, with ANDROID_LOG_TAGS set to `log_tags`
// (unset when null).
std::vector<std::string> probe_lines(const char *log_tags) {
  if (log_tags != nullptr)
    EXPECT_EQ(setenv("ANDROID_LOG_TAGS", log_tags, 1), 0);
  else
    EXPECT_EQ(unsetenv("ANDROID_LOG_TAGS"), 0);
  TempDir scratch;
  const ProgramRun run = run_program(LOG_PROBE, {}, scratch.path());
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(run.err.substr(start, end + 1 - start));
  return lines;
}

struct LogLine {
  int pid = 0;
  int tid = 0;
  char priority = '?';
  std::string text;
};

// A library line, exactly "MM-DD HH:MM:SS.mmm  PID  TID P OSAL    : [log_probe] text\n";
// false for any other.
bool parse_library_line(const std::string &line, LogLine *out) {
  static const char kTimeShape[] = "00-00 00:00:00.000";
  const size_t time_length = sizeof(kTimeShape) - 1;
  if (line.size() < time_length || line.back() != '\n') return false;
  for (size_t i = 0; i < time_length; ++i)
    if (kTimeShape[i] == '0' ? !isdigit(static_cast<unsigned char>(line[i]))
                             : line[i] != kTimeShape[i])
      return false;
  int used = 0;
  if (sscanf(line.c_str() + time_length, "%d %d %c %n", &out->pid, &out->tid, &out->priority,
             &used) != 3)
    return false;
  char fields[64];
  snprintf(fields, sizeof(fields), " %5d %5d %c OSAL    : [log_probe] ", out->pid, out->tid,
           out->priority);
  const std::string prefix = line.substr(0, time_length) + fields;
  if (line.compare(0, prefix.size(), prefix) != 0 || strchr("VDIWEF", out->priority) == nullptr)
    return false;
  out->text = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  return true;
}

bool has_line(const std::vector<std::string> &lines, char priority, const std::string &text) {
  LogLine parsed;
  for (const std::string &line : lines)
    if (parse_library_line(line, &parsed) && parsed.priority == priority && parsed.text == text)
      return true;
  return false;
}

class LogOutput : public ::testing::Test {
 protected:
  // The probe reads a configuration with this DEBUG_LEVEL.
  void use_debug_level(int debug_level) {
    const std::string conf =
        dir_.write("m.conf", "DEBUG_LEVEL = " + std::to_string(debug_level) + "\n");
    ASSERT_EQ(setenv("ZAMTO_CONF_PATH", conf.c_str(), 1), 0);
  }
  TempDir dir_;
};

TEST_F(LogOutput, EveryLineInThreadtimeLayoutWithTheProcessName) {
  use_debug_level(4);
  const auto lines = probe_lines(nullptr);
  ASSERT_FALSE(lines.empty());
  for (const std::string &line : lines) {
    LogLine parsed;
    ASSERT_TRUE(parse_library_line(line, &parsed)) << line;
    EXPECT_EQ(parsed.pid, parsed.tid) << "the probe logs from its main thread: " << line;
    EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << "one line each: " << line;
  }
  EXPECT_TRUE(has_line(lines, 'D', kDebugText));
  EXPECT_TRUE(has_line(lines, 'W', kWarningText));
}

TEST_F(LogOutput, DebugLevelTwoHidesDebugLines) {
  use_debug_level(2);
  const auto lines = probe_lines(nullptr);
  EXPECT_FALSE(has_line(lines, 'D', kDebugText));
  EXPECT_TRUE(has_line(lines, 'W', kWarningText));
}

// logcat's filter syntax: TAG alone is TAG:v, the letter in either case, * for other tags,
// the first entry for a tag wins over *.
TEST_F(LogOutput, AndroidLogTagsInLogcatSyntax) {
  struct Case {
    const char *log_tags;
    bool debug_shown;
    bool warning_shown;
  };
  const Case cases[] = {
      {"OSAL:s", false, false},     {"*:s", false, false},      {"*:S", false, false},
      {"OSAL *:s", true, true},     {"OSAL:E", false, false},   {"OSAL:e", false, false},
      {"OSAL:W", false, true},      {"OSAL:d *:s", true, true}, {"OTHER:v *:w", false, true},
      {"OTHER:s", true, true},      {"  OSAL:i\t", false, true}, {"*", true, true},
  };
  use_debug_level(4);
  for (const Case &c : cases) {
    const auto lines = probe_lines(c.log_tags);
    EXPECT_EQ(has_line(lines, 'D', kDebugText), c.debug_shown) << c.log_tags;
    EXPECT_EQ(has_line(lines, 'W', kWarningText), c.warning_shown) << c.log_tags;
  }
}

TEST_F(LogOutput, AnEntryOutsideTheSyntaxIsNamedAndIgnored) {
  use_debug_level(4);
  for (const char *entry : {"OSAL:x", "OSAL:ww", ":w", "OSAL:"}) {
    const auto lines = probe_lines((std::string(entry) + " *:s").c_str());
    ASSERT_EQ(lines.size(), 1u) << entry;
    EXPECT_EQ(lines[0], "ANDROID_LOG_TAGS: ignoring \"" + std::string(entry) +
                            "\" (not TAG or TAG:P, P one of vdiwefs)\n");
  }
}

}  // namespace
}  // namespace zamto_test
