// The fault sweep: for every platform function the library calls, the workload runs once to
// count the library's calls of it, then once more for every call N with call N failed. Every
// run must end as the library promises (the workload checks the details, see workload.cpp);
// a run that crashes, hangs or reports a broken promise fails the function's case.
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

constexpr int kRunBoundSeconds = 30;

struct WorkloadRun {
  int status = -1;  // exit code, 128 + signal, or -1 when it hung and was killed
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

WorkloadRun run_workload(const zamto_test::TempDir &dir, const std::vector<std::string> &args) {
  const std::string out = dir.file("run.out"), err = dir.file("run.err");
  std::vector<std::string> owned{FAULT_SWEEP_WORKLOAD};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  WorkloadRun run;
  int status = 0;
  const time_t deadline = time(nullptr) + kRunBoundSeconds;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && time(nullptr) < deadline)
    usleep(2000);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  } else {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// "calls=C fired=F" from a run's output.
bool parse(const WorkloadRun &run, unsigned long long &calls, int &fired) {
  return sscanf(run.out.c_str(), "calls=%llu fired=%d", &calls, &fired) == 2;
}

std::vector<std::string> swept_functions() {
  zamto_test::TempDir dir;
  const WorkloadRun run = run_workload(dir, {"--functions"});
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

class FaultSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultSweep, EveryFailedCallEndsAsPromised) {
  const std::string function = GetParam();
  zamto_test::TempDir dir;
  dir.write("zamto_os.conf", "DEBUG_LEVEL=4\nTLS_ENABLED=0\nSSID_PWD=sweep-secret\n");

  const WorkloadRun counting = run_workload(dir, {dir.path(), function, "0"});
  unsigned long long calls = 0;
  int fired = 0;
  ASSERT_EQ(counting.status, 0) << counting.err;
  ASSERT_TRUE(parse(counting, calls, fired)) << counting.out;

  // The count of a clean run, and a few more: calls from the timer thread vary between runs.
  const unsigned long long last = calls + 2;
  unsigned long long injected = 0, survived = 0;
  for (unsigned long long n = 1; n <= last; ++n) {
    const WorkloadRun run = run_workload(dir, {dir.path(), function, std::to_string(n)});
    unsigned long long run_calls = 0;
    int run_fired = 0;
    const bool parsed = parse(run, run_calls, run_fired);
    if (!parsed || run_fired) ++injected;
    if (run.status == 0 && parsed && run_fired) ++survived;
    EXPECT_EQ(run.status, 0) << function << " call " << n << " failed ("
                             << (run.status == -1 ? "hung" : "status " + std::to_string(run.status))
                             << "):\n" << run.err;
  }
  printf("%s: %llu calls from the library, %llu failures injected, %llu survived\n",
         function.c_str(), calls, injected, survived);
  RecordProperty("calls", static_cast<int>(calls));
  RecordProperty("injected", static_cast<int>(injected));
  RecordProperty("survived", static_cast<int>(survived));
}

INSTANTIATE_TEST_SUITE_P(Platform, FaultSweep, ::testing::ValuesIn(swept_functions()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return info.param;
                         });

}  // namespace
