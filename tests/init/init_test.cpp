// Library start-up: the order of its steps, the state it leaves, and the silence before it.
#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_arms.h"
#include "log_capture.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace {

TEST(Init, NothingIsLoggedBeforeStartUp) {
  zamto_test::LogCapture log;
  // Calls that log at every level once the library is up; the level is still 0 here.
  EXPECT_EQ(zamto_free(nullptr, __FILE__, __LINE__), 0);
  EXPECT_EQ(zamto_msg_send(ZAMTO_MODULE_IPE, nullptr), 22);
  EXPECT_EQ(alarm_request_wakeup_interval(-5), 0);
  EXPECT_STREQ(zamto_get_msg_name(0), "UNKNOWN");
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST(Init, LeavesEveryRegionInItsInitialState) {
  EXPECT_EQ(zamto_common_init(), 0);
  for (int i = 0; i < ZAMTO_MSG_QUEUE_COUNT; ++i) {
    EXPECT_EQ(zamto_os_data.msg_queue_rd_fd[i], -1) << i;
    EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[i], -1) << i;
  }
  EXPECT_EQ(zamto_os_data.mem_tracking_off, 0);
  EXPECT_EQ(zamto_os_data.timer_list, nullptr);
  for (const auto &entry : zamto_os_data.thread_table) EXPECT_EQ(entry.in_use, 0);
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 2);
}

TEST(Init, StepsRunInOrderAtDebugLevelFour) {
  zamto_test::TempDir dir;
  zamto_test::set_conf_path(dir.write("zamto_os.conf", "DEBUG_LEVEL = 4\n"));
  zamto_test::LogCapture log;
  ASSERT_EQ(zamto_common_init(), 0);

  std::vector<std::string> debug_lines;
  for (const auto &line : log.lines())
    if (line.priority == ANDROID_LOG_DEBUG) debug_lines.push_back(line.text);
  ASSERT_GE(debug_lines.size(), 3u);
  EXPECT_EQ(debug_lines[0], "OS API: zamto_mem_module_init returned 0\n");
  EXPECT_EQ(debug_lines[1], "OS API: zamto_msg_queue_module_init returned 0\n");
  EXPECT_EQ(debug_lines[2], "OS API: zamto_timer_module_init returned 0\n");
  for (const auto &line : log.lines()) EXPECT_EQ(line.tag, "OSAL");
}

TEST(Init, ReturnsZeroWhenTheTimerThreadCannotStart) {
  zamto_test::TempDir dir;
  zamto_test::set_conf_path(dir.write("zamto_os.conf", "DEBUG_LEVEL = 3\n"));
  zamto_test::LogCapture log;
  // The start-up's one thread is the timer thread.
  const fault::Arm create = fault::arm(fault::kPthreadCreate, 1, EAGAIN);
  EXPECT_EQ(zamto_common_init(), 0);
  create.disarm();
  EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "OS API: zamto_timer_module_init returned 11\n"));
  // The later steps still ran.
  EXPECT_EQ(zamto_os_data.msg_queue_wr_fd[0], -1);
  EXPECT_NE(zamto_thread_create(0, 0, "after-failed-init"), nullptr);
}

}  // namespace
