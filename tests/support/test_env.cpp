#include "test_env.h"

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zamto_test {

size_t open_fd_count() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (const dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // The trace tap's ring stays from start-up to exit, like the process's own memory.
    char target[64] = "";
    const bool tap_ring = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target) - 1) > 0 &&
                          strncmp(target, "/memfd:zamto-tap-", 17) == 0;
    count += !tap_ring;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// The folder a test's files go in when TMPDIR names none: a device build names its own.
#ifndef ZAMTO_TEST_TMPDIR
#define ZAMTO_TEST_TMPDIR "/tmp"
#endif

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : ZAMTO_TEST_TMPDIR) + "/zamto-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

// FTW_DEPTH visits a folder after its contents, since remove only takes empty folders. FTW_PHYS
// keeps the walk from following symbolic links out of the folder.
TempDir::~TempDir() { nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::write(const std::string &name, const std::string &content) const {
  const std::string path = file(name);
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

}  // namespace zamto_test
