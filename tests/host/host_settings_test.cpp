// The host settings from the environment: the configuration file, the built-in pipe prefix
// start-up restores, and values too long for the library's buffers.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "test_env.h"
#include "zamto_os_api.h"
#include "zamto_platform.h"

namespace zamto_test {
namespace {

TEST(HostSettings, EnvironmentNamesTheFileAndThePipePrefix) {
  TempDir dir;
  // The file names a pipe prefix of its own, /x_, so that the check after start-up shows the
  // environment's prefix winning over it, while DEBUG_LEVEL still comes from the file.
  const std::string conf = dir.write("module.conf", "DEBUG_LEVEL = 1\nPIPE_NAME_PREFIX = /x_\n");
  const std::string prefix = dir.file("pipe_");
  // The variables must be set before zamto_common_init(), which takes the configuration path and
  // the prefix from them.
  ASSERT_EQ(setenv("ZAMTO_CONF_PATH", conf.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZAMTO_PIPE_PREFIX", prefix.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZAMTO_ALARM_SOCKET", dir.file("alarm").c_str(), 1), 0);
  zamto_common_init();
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 1);
  EXPECT_EQ(std::string(zamto_conf.PIPE_NAME_PREFIX), prefix);
  EXPECT_EQ(std::string(zamto_platform_alarm_socket_path()), dir.file("alarm"));
}

// Only the prefix is set, to an empty value. The other two variables must be unset on entry, since
// a value from setenv lasts as long as the process.
TEST(HostSettings, UnsetOrEmptyKeepTheBuildDefaults) {
  ASSERT_EQ(setenv("ZAMTO_PIPE_PREFIX", "", 1), 0);
  EXPECT_STREQ(zamto_platform_pipe_prefix(), "/data/vendor/location/zamto/zamto_pipe_");
  EXPECT_STREQ(zamto_platform_alarm_socket_path(), "/dev/socket/location/mq/alarm_svc");
  EXPECT_STREQ(zamto_platform_conf_path(), LOC_PATH_ZAMTO_CONF);
}

TEST(HostSettings, TooLongValuesAreRefusedWhole) {
  // One character over the limit: with a maximum of 60 this is 61, and the whole value gives way
  // to the default instead of being cut short. The socket path below has exactly its maximum
  // length and must come back unchanged.
  const std::string long_prefix(ZAMTO_PLATFORM_PIPE_PREFIX_MAX + 1, 'p');
  const std::string fitting_socket(ZAMTO_PLATFORM_ALARM_SOCKET_MAX, 's');
  ASSERT_EQ(setenv("ZAMTO_PIPE_PREFIX", long_prefix.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZAMTO_ALARM_SOCKET", fitting_socket.c_str(), 1), 0);
  testing::internal::CaptureStderr();
  EXPECT_STREQ(zamto_platform_pipe_prefix(), "/data/vendor/location/zamto/zamto_pipe_");
  // The exact match also proves that the warning is written once and that nothing else goes to
  // stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZAMTO_PIPE_PREFIX is longer than 60 characters; using "
            "/data/vendor/location/zamto/zamto_pipe_\n");
  EXPECT_EQ(std::string(zamto_platform_alarm_socket_path()), fitting_socket);
}

}  // namespace
}  // namespace zamto_test
