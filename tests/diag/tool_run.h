// tool_run.h - runs the built zamto-diag in a child process and collects what it printed.
#ifndef ZAMTO_TEST_DIAG_TOOL_RUN_H
#define ZAMTO_TEST_DIAG_TOOL_RUN_H

#include <string>
#include <vector>

#include "child_exec.h"

namespace diag_test {

using ToolResult = zamto_test::ProgramRun;

// Runs zamto-diag with `args`; its output goes through files in `scratch_dir`.
ToolResult run_zamto_diag(const std::vector<std::string> &args, const std::string &scratch_dir);

}  // namespace diag_test

#endif  // ZAMTO_TEST_DIAG_TOOL_RUN_H
