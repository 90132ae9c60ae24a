// Files the reader must survive: binary, unreadable, a directory, and what is not a file at
// all: a pipe without a writer, a device without an end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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

// Before start-up refused them, the pipe blocked it for ever in its open and /dev/zero kept its
// reader turning; the alarm ends such a test instead of letting it hang.
TEST(ConfBadInput, WhatIsNotARegularFileIsRefusedWithTheOpenError) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> make;  // puts it at the given path
  };
  const Case cases[] = {
      {"pipe without writer", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"symlink to /dev/zero",
       [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    zamto_test::TempDir dir;
    const std::string path = dir.file("zamto_os.conf");
    c.make(path);
    zamto_test::set_conf_path(path);
    zamto_test::LogCapture log;
    alarm(60);
    EXPECT_EQ(zamto_conf_init(), 0);
    alarm(0);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "zamto_conf_read_from_file: from file " + path +
                                                    " returned error = 22"));
    EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 2);
    EXPECT_EQ(zamto_conf.TLS_ENABLED, 1);
  }
}

// The path is the integrator's to name: a symlink to the real file is that file.
TEST(ConfBadInput, SymlinkToARegularFileIsRead) {
  zamto_test::TempDir dir;
  const std::string target = dir.write("real.conf", "TLS_ENABLED=0\n");
  const std::string path = dir.file("zamto_os.conf");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  zamto_test::set_conf_path(path);
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_conf_init(), 0);
  EXPECT_FALSE(log.any_contains("returned error"));
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
}

}  // namespace
