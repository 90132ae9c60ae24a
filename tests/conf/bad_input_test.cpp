// Files the reader must survive: binary, unreadable, a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "conf_test_util.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace {

using zamto_conf_test::init_with;

// Bytes of every value, with NULs, "=" and line feeds among them, from a fixed seed.
std::string binary_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char &byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

TEST(ConfBadInput, BinaryFileIsReadWithoutHarm) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  init_with(dir, binary_bytes(256 * 1024) + "\nTLS_ENABLED=0\n");
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);
  EXPECT_EQ(zamto_conf.UNKEYED_INT_2, 1);
}

// A NUL ends the line's text where it stands.
TEST(ConfBadInput, NulByteEndsTheLineText) {
  zamto_test::TempDir dir;
  init_with(dir, std::string("SSID_PWD=ab\0cd\nIPEPF_NUM_PARTICLES=1\0002\n", 40));
  EXPECT_STREQ(zamto_conf.SSID_PWD, "ab");
  EXPECT_EQ(zamto_conf.IPEPF_NUM_PARTICLES, 1);
}

TEST(ConfBadInput, VeryLongLinesNeverOverrunAField) {
  zamto_test::TempDir dir;
  const std::string value(10000, 'z');
  init_with(dir, "IGS_DB_PATH=" + value + "\nSSID_PWD=" + value + "\nTLS_ENABLED=0\n");
  EXPECT_EQ(std::string(zamto_conf.IGS_DB_PATH), std::string(63, 'z'));
  EXPECT_EQ(std::string(zamto_conf.SSID_PWD), std::string(63, 'z'));
  EXPECT_EQ(zamto_conf.IGS_MAINTENANCE_FREQUENCY, 86400);  // the next field
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
}

TEST(ConfBadInput, DirectoryEndsTheReadingLikeAnEmptyFile) {
  zamto_test::TempDir dir;
  zamto_test::set_conf_path(dir.path());
  EXPECT_EQ(zamto_conf_init(), 0);
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 2);
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);
}

TEST(ConfBadInput, FileWithoutReadPermissionGivesTheOpenError) {
  zamto_test::TempDir dir;
  const std::string path = dir.write("locked.conf", "TLS_ENABLED=0\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  zamto_test::set_conf_path(path);
  zamto_test::LogCapture log;
  // Root reads any file, so root reads it as nobody; the real user id stays root to come back.
  const uid_t euid = geteuid();
  constexpr uid_t kNobody = 65534;
  if (euid == 0 && seteuid(kNobody) != 0) GTEST_SKIP() << "root, and no user to read as";
  EXPECT_EQ(zamto_conf_init(), 0);
  if (euid == 0) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "zamto_conf_read_from_file: from file " + path +
                                                  " returned error = 13"));
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 1);
}

}  // namespace
