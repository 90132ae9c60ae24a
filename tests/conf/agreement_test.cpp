// zamto-conf's reading of a file against the library's: the record the checker fills is byte
// for byte the one the library's start-up fills, on the sample and on the fuzz corpora.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "checker.h"
#include "conf_rules.h"
#include "conf_test_util.h"
#include "zamto_os_api.h"

namespace {

// The key of the field that holds byte `at` of the record, or the unkeyed area's name.
std::string field_at(size_t at) {
  for (const zamto::conf::Key &key : zamto::conf::kKeys)
    if (at >= key.offset && at < key.offset + key.size) return key.name;
  return "an unkeyed area";
}

TEST(ConfAgreement, CheckerFillsTheLibrarysRecordForEveryCorpusFile) {
  const std::vector<std::string> files = zamto_conf_test::corpus_files();
  ASSERT_GT(files.size(), 1u);
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    zamto_test::set_conf_path(path);
    ASSERT_EQ(zamto_conf_init(), 0);

    FILE *file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    zamto_conf_s_type record;
    memset(&record, 0xA5, sizeof(record));  // every byte must be written
    zamto_conf_tool::Findings findings;
    EXPECT_TRUE(zamto_conf_tool::check_file(file, record, findings));
    fclose(file);

    const auto *mine = reinterpret_cast<const unsigned char *>(&record);
    const auto *library = reinterpret_cast<const unsigned char *>(&zamto_conf);
    for (size_t at = 0; at < sizeof(record); ++at) {
      if (mine[at] != library[at]) {
        ADD_FAILURE() << "byte " << at << " of " << field_at(at) << " differs";
        break;
      }
    }
  }
}

}  // namespace
