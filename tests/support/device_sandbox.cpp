/*
 * Runs the current test case a second time in a child process inside the sandbox and judges it by
 * the exit status. The command is built from this executable's own path, a filter that names just
 * this case, and a marker variable set through env. in_device_sandbox() looks for that marker;
 * run_in_device_sandbox() does not, so a case has to ask first or the inner run would start
 * another.
 */
#include "device_sandbox.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_exec.h"

namespace zamto_test {
namespace {
constexpr char kInSandboxVariable[] = "ZAMTO_IN_DEVICE_SANDBOX";
}

bool in_device_sandbox() { return getenv(kInSandboxVariable) != nullptr; }

void run_in_device_sandbox() {
  if (system("command -v bwrap >/dev/null 2>&1") != 0) {
    if (getenv("CI") != nullptr) FAIL() << "bwrap (package bubblewrap) is needed in CI";
    GTEST_SKIP() << "bwrap (package bubblewrap) is not installed";
  }
  char self[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string marker = std::string(kInSandboxVariable) + "=1";

  // The sandbox starts the test program itself, so it is named with the emulator, if any.
  std::vector<std::string> words = {ZAMTO_DEVICE_SANDBOX, "--ro", ZAMTO_BUILD_TREE, "--",
                                    "/usr/bin/env", marker};
  for (const std::string &word : emulated_command(self, {filter})) words.push_back(word);
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child writes to the same output, so text buffered here has to go out first to stay in
  // order.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the run inside the sandbox failed (its output is above)";
}

}  // namespace zamto_test
