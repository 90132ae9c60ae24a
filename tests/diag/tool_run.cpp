/*
 * Hands the arguments to zamto_test::run_program with ZAMTO_DIAG_TOOL as the program.
 */
#include "tool_run.h"

namespace diag_test {

ToolResult run_zamto_diag(const std::vector<std::string> &args, const std::string &scratch_dir) {
  return zamto_test::run_program(ZAMTO_DIAG_TOOL, args, scratch_dir);
}

}  // namespace diag_test
