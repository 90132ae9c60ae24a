#include "child_exec.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "emulator_command.h"  // generated: ZAMTO_TEST_EMULATOR, the build's emulator words
#include "standin.h"

namespace zamto_test {
namespace {

constexpr const char *kEmulator[] = {ZAMTO_TEST_EMULATOR nullptr};
// The closing nullptr keeps the array from being empty in a native build and is not counted: two
// emulator words make three entries and a count of 2.
constexpr size_t kEmulatorWords = sizeof(kEmulator) / sizeof(kEmulator[0]) - 1;

#if defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#else
#error "name this machine's ELF code"
#endif

// True when path is an ELF program for the machine this test was built for. Reads the file
// header only; allocates nothing (it runs between clone and exec).
bool is_target_program(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The 16 identification bytes, then e_type and e_machine with two bytes each: 20 bytes. A
  // shorter file is no target program.
  unsigned char header[EI_NIDENT + 4];
  const bool whole = read(fd, header, sizeof(header)) == static_cast<ssize_t>(sizeof(header));
  close(fd);
  if (!whole || header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 ||
      header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3)
    return false;
  // e_machine follows e_type; both targets and every host here are little-endian.
  const uint16_t machine =
      static_cast<uint16_t>(header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8);
  // An x86-64 program has 0x3E and 0x00 in these two bytes, which gives 0x3E, the value of
  // EM_X86_64.
  return machine == kOwnMachine;
}

int raw_execve(const char *path, char *const argv[], char *const envp[]) {
  return static_cast<int>(syscall(SYS_execve, path, argv, envp));
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. An empty word becomes '' and is still a word.
std::string shell_quoted(const std::string &word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<std::string> emulated_command(const std::string &program,
                                          const std::vector<std::string> &args) {
  std::vector<std::string> words;
  if (is_target_program(program.c_str())) words.assign(kEmulator, kEmulator + kEmulatorWords);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::string emulated_shell_command(const std::string &program) {
  std::string line;
  for (const std::string &word : emulated_command(program)) line += shell_quoted(word) + " ";
  // Removes the last space; the line is never empty, since the program itself is always one of the
  // words.
  line.pop_back();
  return line;
}

std::vector<std::string> ProgramRun::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ProgramRun run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &scratch_dir) {
  const std::string out_path = scratch_dir + "/program.out";
  const std::string err_path = scratch_dir + "/program.err";
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char *> argv;
  // These pointers lead into the strings of words, so words must not change from here until the
  // exec.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the exit handlers copied from the test process; the caller sees
    // exit_status 127.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
}

}  // namespace zamto_test

// The stand-ins for the C library's exec calls that take a path. They run in forked and
// cloned children before exec, so they allocate nothing: the longer command line is built on
// the stack.
ZAMTO_STANDIN int execve(const char *path, char *const argv[], char *const envp[]) {
  using zamto_test::kEmulator;
  using zamto_test::kEmulatorWords;
  // The count is tested first, so a native build does not open the file at all.
  if (kEmulatorWords == 0 || !zamto_test::is_target_program(path))
    return zamto_test::raw_execve(path, argv, envp);
  constexpr size_t kMaxWords = 512;
  const char *words[kMaxWords];
  size_t n = 0;
  for (; n < kEmulatorWords; ++n) words[n] = kEmulator[n];
  words[n++] = path;  // the program itself, whatever argv[0] says
  // Starts at 1 because path has taken the place of argv[0]. The test of argv[0] keeps an empty
  // list from being read past its end.
  for (size_t i = 1; argv[0] != nullptr && argv[i] != nullptr; ++i) {
    // One slot stays free for the closing nullptr: up to 511 words fit, and a further one is
    // refused.
    if (n + 1 >= kMaxWords) {
      errno = E2BIG;
      return -1;
    }
    words[n++] = argv[i];
  }
  words[n] = nullptr;
  return zamto_test::raw_execve(kEmulator[0], const_cast<char *const *>(words), envp);
}

// The C library's own execv need not call the replaced execve, so this one forwards to it by name.
ZAMTO_STANDIN int execv(const char *path, char *const argv[]) {
  return execve(path, argv, environ);
}
