#include "conf_test_util.h"

#include <gtest/gtest.h>

#include "zamto_os_api.h"

namespace zamto_conf_test {

std::string init_with(const zamto_test::TempDir &dir, const std::string &content) {
  static int serial = 0;
  const std::string path = dir.write("zamto_os_" + std::to_string(++serial) + ".conf", content);
  zamto_test::set_conf_path(path);
  EXPECT_EQ(zamto_conf_init(), 0);
  return path;
}

}  // namespace zamto_conf_test
