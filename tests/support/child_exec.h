// child_exec.h - starting the build's own programs from a test, natively or under emulation.
//
// A cross build runs its tests under the emulator it names (qemu-user), and without a binfmt
// registration the kernel cannot start a target program by itself. The test executables
// therefore define execv and execve: a call that names a program of the target's own machine
// goes through the emulator, anything else (a shell, a host tool) is started as it is. gtest's
// death tests, and every test that forks and execs, get this without asking; a program that is
// started by another program (a shell, the sandbox) is named with emulated_command().
#ifndef ZAMTO_TEST_CHILD_EXEC_H
#define ZAMTO_TEST_CHILD_EXEC_H

#include <string>
#include <vector>

namespace zamto_test {

// The command line that runs `program` with `args` on this machine: the emulator and its
// options first when the build is emulated and `program` is one of its own, the program alone
// otherwise (a script, a host tool, a native build).
std::vector<std::string> emulated_command(const std::string &program,
                                          const std::vector<std::string> &args = {});

// emulated_command() as one line for /bin/sh, every word quoted.
std::string emulated_shell_command(const std::string &program);

struct ProgramRun {
  int exit_status;  // -1 when the program did not exit normally (a crash, a signal)
  std::string out;
  std::string err;
  std::vector<std::string> out_lines() const;
};

// Runs `program` with `args` in a child process and waits for it; its output goes through
// files in `scratch_dir`.
ProgramRun run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &scratch_dir);

}  // namespace zamto_test

#endif  // ZAMTO_TEST_CHILD_EXEC_H
