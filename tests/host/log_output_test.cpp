// The library's lines on a host, from a module that never touches liblog: shown as DEBUG_LEVEL
// gates them, one line each, filtered by ANDROID_LOG_TAGS when it is set.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"
#include "test_env.h"

namespace zamto_test {
namespace {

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

bool has_line(const std::vector<std::string> &lines, const std::string &level,
              const std::string &text) {
  for (const std::string &line : lines)
    if (line.rfind("OSAL " + level + " ", 0) == 0 && line.size() > text.size() &&
        line.compare(line.size() - text.size(), text.size(), text) == 0)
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

TEST_F(LogOutput, DebugLinesShowAtLevelFourOneLineEach) {
  use_debug_level(4);
  const auto lines = probe_lines(nullptr);
  EXPECT_TRUE(has_line(lines, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(lines, "W", "ZAMTO OS: print out memory leaks:\n"));
  for (const std::string &line : lines) EXPECT_EQ(line.rfind("OSAL ", 0), 0u) << line;
}

TEST_F(LogOutput, DebugLevelTwoHidesThem) {
  use_debug_level(2);
  const auto lines = probe_lines(nullptr);
  EXPECT_FALSE(has_line(lines, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(lines, "W", "ZAMTO OS: print out memory leaks:\n"));
}

TEST_F(LogOutput, AndroidLogTagsFilterByTag) {
  use_debug_level(4);
  EXPECT_TRUE(probe_lines("OSAL:s").empty());
  const auto warnings = probe_lines("OTHER:v *:w");
  EXPECT_FALSE(has_line(warnings, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(warnings, "W", "ZAMTO OS: print out memory leaks:\n"));
  const auto refused = probe_lines("OSAL");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0], "ANDROID_LOG_TAGS: ignoring \"OSAL\" (not TAG:P, P one of vdiwefs)\n");
}

}  // namespace
}  // namespace zamto_test
