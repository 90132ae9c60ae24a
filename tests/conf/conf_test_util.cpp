/*
 * Puts a test's text in a fresh file and starts the library on it, and builds the corpus list from
 * two macros.
 */
#include "conf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zamto_os_api.h"

namespace zamto_conf_test {

std::string init_with(const zamto_test::TempDir &dir, const std::string &content) {
  static int serial = 0;
  const std::string path = dir.write("zamto_os_" + std::to_string(++serial) + ".conf", content);
  zamto_test::set_conf_path(path);
  EXPECT_EQ(zamto_conf_init(), 0);
  return path;
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files{ZAMTO_SAMPLE_CONF};
  const std::string list = ZAMTO_CONF_CORPUS_FILES;
  for (size_t start = 0; start < list.size();) {
    // For the last path find returns npos; min turns that into the list's length, so start passes
    // the end.
    const size_t end = std::min(list.find(':', start), list.size());
    files.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

}  // namespace zamto_conf_test
