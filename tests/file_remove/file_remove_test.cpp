// File removal; the platform's remove() is stood in for by this executable, to count its calls.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "standin.h"
#include "test_env.h"
#include "zamto_os_api.h"

namespace {
std::atomic<int> removes{0};
}  // namespace

ZAMTO_STANDIN int remove(const char *path) {
  // Looked up once, on the first call. Passing the call on keeps the removal real, so the tests
  // see files vanish and the platform's own errno.
  static const auto next = zamto_test::next_definition(&remove);
  ++removes;
  return next(path);
}

namespace {

TEST(RemoveFile, RemovesFilesAndEmptyFolders) {
  zamto_test::TempDir dir;
  const std::string file = dir.write("f.txt", "x");
  EXPECT_EQ(zamto_remove_file(file.c_str()), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  const std::string folder = dir.file("empty");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(zamto_remove_file(folder.c_str()), 0);

  // The file is already gone, so this second removal must fail; clearing errno first proves that
  // ENOENT comes from this call.
  errno = 0;
  EXPECT_EQ(zamto_remove_file(file.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(RemoveFile, NullPathTouchesNothing) {
  // Compared as a difference, because removals by earlier tests in the same process stay in the
  // count.
  const int before = removes;
  errno = 1234;
  EXPECT_EQ(zamto_remove_file(nullptr), -1);
  EXPECT_EQ(removes, before);
  EXPECT_EQ(errno, 1234);
}

}  // namespace
