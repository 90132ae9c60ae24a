// The library's lines on a host, from a module that never touches liblog: shown as DEBUG_LEVEL
// gates them, one line each, filtered by ANDROID_LOG_TAGS when it is set.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"
#include "test_env.h"

namespace zamto_test {
namespace {

// The probe's standard error, one entry per line, with `environment` before the command.
std::vector<std::string> probe_lines(const std::string &environment) {
  const std::string command =
      environment + " " + emulated_shell_command(LOG_PROBE) + " 2>&1 >/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::vector<std::string> lines;
  if (pipe == nullptr) return lines;
  char buf[1024];
  while (fgets(buf, sizeof(buf), pipe) != nullptr) lines.emplace_back(buf);
  EXPECT_EQ(pclose(pipe), 0);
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
  std::string conf_env(int debug_level) {
    return "ZAMTO_CONF_PATH=" +
           dir_.write("m.conf", "DEBUG_LEVEL = " + std::to_string(debug_level) + "\n");
  }
  TempDir dir_;
};

TEST_F(LogOutput, DebugLinesShowAtLevelFourOneLineEach) {
  const auto lines = probe_lines(conf_env(4));
  EXPECT_TRUE(has_line(lines, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(lines, "W", "ZAMTO OS: print out memory leaks:\n"));
  for (const std::string &line : lines) EXPECT_EQ(line.rfind("OSAL ", 0), 0u) << line;
}

TEST_F(LogOutput, DebugLevelTwoHidesThem) {
  const auto lines = probe_lines(conf_env(2));
  EXPECT_FALSE(has_line(lines, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(lines, "W", "ZAMTO OS: print out memory leaks:\n"));
}

TEST_F(LogOutput, AndroidLogTagsFilterByTag) {
  EXPECT_TRUE(probe_lines(conf_env(4) + " ANDROID_LOG_TAGS='OSAL:s'").empty());
  const auto warnings = probe_lines(conf_env(4) + " ANDROID_LOG_TAGS='OTHER:v *:w'");
  EXPECT_FALSE(has_line(warnings, "D", "OS API: zamto_mem_module_init returned 0\n"));
  EXPECT_TRUE(has_line(warnings, "W", "ZAMTO OS: print out memory leaks:\n"));
  const auto refused = probe_lines(conf_env(2) + " ANDROID_LOG_TAGS='OSAL'");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0], "ANDROID_LOG_TAGS: ignoring \"OSAL\" (not TAG:P, P one of vdiwefs)\n");
}

}  // namespace
}  // namespace zamto_test
