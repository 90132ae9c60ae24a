// test_env.h - keeps a test process away from the host's own files.
#ifndef ZAMTO_TEST_ENV_H
#define ZAMTO_TEST_ENV_H

#include <stddef.h>

#include <string>

namespace zamto_test {

// Points the library's configuration path at `path` (the next zamto_conf_init reads it).
// Until a test calls it, the path names a file that does not exist. Returns false, and
// changes nothing, where the library reads the platform's own path (a device build).
bool set_conf_path(const std::string &path);

// How many descriptors this process has open (the entries of /proc/self/fd).
size_t open_fd_count();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // path()/name
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes `content` to path()/name and returns the file's path.
  std::string write(const std::string &name, const std::string &content) const;

 private:
  std::string path_;
};

}  // namespace zamto_test

#endif  // ZAMTO_TEST_ENV_H
