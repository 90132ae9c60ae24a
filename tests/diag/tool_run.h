// tool_run.h - runs the built zamto-diag in a child process and collects what it printed.
#ifndef ZAMTO_TEST_DIAG_TOOL_RUN_H
#define ZAMTO_TEST_DIAG_TOOL_RUN_H

#include <string>
#include <vector>

namespace diag_test {

struct ToolResult {
  int exit_status;  // -1 when the tool did not exit normally (a crash, a signal)
  std::string out;
  std::string err;
  std::vector<std::string> out_lines() const;
};

// Runs zamto-diag with `args`; its output goes through files in `scratch_dir`.
ToolResult run_zamto_diag(const std::vector<std::string> &args, const std::string &scratch_dir);

}  // namespace diag_test

#endif  // ZAMTO_TEST_DIAG_TOOL_RUN_H
