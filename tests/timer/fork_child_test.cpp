// A child forked while the parent's timer thread is busy: the thread holds the timer mutex, and
// during an expiry the queue and memory mutexes too, at any moment the fork may copy. The
// child's calls that take those mutexes return all the same; a timer start there refuses, as
// the child has no timer thread.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_env.h"
#include "timer_test_env.h"
#include "zamto_os_api.h"

namespace zamto_test {
namespace {

constexpr int kChildren = 40;
// The children send here: the expiries keep the timer queue full at times, and a full queue
// refuses a send, which is no hang. One record from each child fits in the pipe.
constexpr uint32 kQuietQueue = ZAMTO_MODULE_ULP;
constexpr unsigned kChildBoundSeconds = 20;  // a child that hangs is ended by its alarm

struct ChildCall {
  const char *name;
  bool (*works)(zamto_timer_s_type *pending);
};

const ChildCall kChildCalls[] = {
    {"cancel", [](zamto_timer_s_type *pending) { return zamto_timer_cancel(pending) == 0; }},
    {"send",
     [](zamto_timer_s_type *) { return zamto_msg_send(kQuietQueue, new_timer_msg()) == 0; }},
    {"allocate and release",
     [](zamto_timer_s_type *) {
       void *block = zamto_malloc(16, __FILE__, __LINE__);
       return block != nullptr && zamto_free(block, __FILE__, __LINE__) == 0;
     }},
    {"leak report",
     [](zamto_timer_s_type *) {
       zamto_show_leak();
       return true;
     }},
    {"start refuses",
     [](zamto_timer_s_type *) {
       zamto_msg_s_type *msg = new_timer_msg();
       const bool refused = zamto_timer_start(0, kTimerQueue, msg) == nullptr;
       zamto_msg_free(msg, __FILE__, __LINE__);
       return refused;
     }},
};
constexpr int kCallCount = sizeof(kChildCalls) / sizeof(kChildCalls[0]);

// In the child: each call in turn, its number written to `progress` first. Exits with the
// number of calls that did not work; a call that hangs leaves its number last.
[[noreturn]] void run_calls(int progress, zamto_timer_s_type *pending) {
  alarm(kChildBoundSeconds);
  int failed = 0;
  for (unsigned char i = 0; i < kCallCount; ++i) {
    if (write(progress, &i, 1) != 1) _exit(100);
    failed += !kChildCalls[i].works(pending);
  }
  _exit(failed);
}

TEST(ForkedChild, FindsTheLibrarysLocksFreeWhileTheTimerThreadFires) {
  TempDir dir;
  start_timer_library(dir.path());
  ASSERT_NE(zamto_msg_queue_create(kQuietQueue), -1);
  zamto_timer_s_type *pending = zamto_timer_start(600000, kTimerQueue, new_timer_msg());
  ASSERT_NE(pending, nullptr);

  // Expiries one after another, and a receiver that takes them as they come.
  std::atomic<bool> stop{false};
  std::thread starter([&] {
    while (!stop.load()) (void)zamto_timer_start(0, kTimerQueue, new_timer_msg());
  });
  std::thread receiver([&] {
    while (!stop.load()) zamto_msg_free(zamto_msg_receive(kTimerQueue), __FILE__, __LINE__);
  });

  for (int n = 0; n < kChildren; ++n) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(progress[0]);
      run_calls(progress[1], pending);
    }
    close(progress[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    int last = -1;
    unsigned char step;
    while (read(progress[0], &step, 1) == 1) last = step;
    close(progress[0]);
    const std::string at = last >= 0 ? kChildCalls[last].name : "start";
    ASSERT_TRUE(WIFEXITED(status)) << "child " << n << " ended by signal " << WTERMSIG(status)
                                   << " in its call: " << at;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << n << ": calls that did not work";
  }

  stop = true;
  starter.join();
  // The receiver waits for one more record.
  (void)zamto_timer_start(0, kTimerQueue, new_timer_msg());
  receiver.join();
}

}  // namespace
}  // namespace zamto_test
