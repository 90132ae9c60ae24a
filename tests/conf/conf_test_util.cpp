#include "conf_test_util.h"

#include <dirent.h>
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
  std::vector<std::string> files;
  for (const char *folder : {ZAMTO_CONF_READER_CORPUS, ZAMTO_CONF_CHECKER_CORPUS}) {
    DIR *dir = opendir(folder);
    EXPECT_NE(dir, nullptr) << folder;
    if (dir == nullptr) continue;
    while (const dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(std::string(folder) + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  files.insert(files.begin(), ZAMTO_SAMPLE_CONF);
  return files;
}

}  // namespace zamto_conf_test
