// The configuration file format: how lines are split, converted, stored and limited.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "conf_test_util.h"
#include "zamto_os_api.h"

namespace {

using zamto_conf_test::init_with;

// The pointer to member lets one table name different int32 fields of the record; run_int_cases
// applies it to zamto_conf.
struct IntCase {
  const char *file;
  int32 zamto_conf_s_type::*field;
  int32 expected;
};

// Runs a whole start-up for each case. Since that begins from the defaults, a setting from one
// case cannot leak into the next, and a case can expect a default to show that its line had no
// effect.
void run_int_cases(const std::vector<IntCase> &cases) {
  zamto_test::TempDir dir;
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.file);
    init_with(dir, c.file);
    EXPECT_EQ(zamto_conf.*c.field, c.expected);
  }
}

TEST(ConfReader, SplitsKeyAndValueAsTheFormatSays) {
  using T = zamto_conf_s_type;
  // TLS_ENABLED is 1 by default, so an expected 1 means that the line set nothing. A run of "="
  // counts as one separator and those at the very start are skipped, while a further "=" ends the
  // value: "7 = 8" gives 7. A "#" makes a comment only as the first character after white space;
  // in "5 # five" the conversion simply stops after the 5.
  run_int_cases({
      {"TLS_ENABLED = 0 \n", &T::TLS_ENABLED, 0},
      {"\t TLS_ENABLED\t=\t0\t\n", &T::TLS_ENABLED, 0},
      {"TLS_ENABLED=0\r\n", &T::TLS_ENABLED, 0},
      {"TLS_ENABLED=0", &T::TLS_ENABLED, 0},  // no line feed at the end of the file
      {"TLS_ENABLED =\n", &T::TLS_ENABLED, 1},
      {"TLS_ENABLED = \t \n", &T::TLS_ENABLED, 1},
      {"TLS_ENABLED\n", &T::TLS_ENABLED, 1},
      {"TLS_ENABLED 0\n", &T::TLS_ENABLED, 1},
      {"TLS_ENABLED==0\n", &T::TLS_ENABLED, 0},
      {"=TLS_ENABLED=0\n", &T::TLS_ENABLED, 0},
      {"== TLS_ENABLED == 0\n", &T::TLS_ENABLED, 0},
      {" =TLS_ENABLED=0\n", &T::TLS_ENABLED, 1},  // its key part is the white space
      {"====\n", &T::TLS_ENABLED, 1},
      {"#TLS_ENABLED=0\n", &T::TLS_ENABLED, 1},
      {"   # TLS_ENABLED=0\n", &T::TLS_ENABLED, 1},
      {"\n\n  \t\nTLS_ENABLED=0\n\n", &T::TLS_ENABLED, 0},
      {"tls_enabled=0\n", &T::TLS_ENABLED, 1},
      {"TLS_ENABLED =0\nTLS_ENABLED= 5\n", &T::TLS_ENABLED, 5},  // the last one wins
      {"TLS ENABLED=0\n", &T::TLS_ENABLED, 1},
      {"IPEPF_NUM_PARTICLES = 7 = 8\n", &T::IPEPF_NUM_PARTICLES, 7},
      {"IPEPF_NUM_PARTICLES = 5 # five\n", &T::IPEPF_NUM_PARTICLES, 5},
  });
}

TEST(ConfReader, ConvertsIntegersAsAtoiDoes) {
  using T = zamto_conf_s_type;
  // Conversion stops at the first character that is no digit, so "0x10" gives 0. Text without a
  // number also stores 0 in place of the default 300, unlike a float field, which keeps its value.
  run_int_cases({
      {"IPEPF_NUM_PARTICLES=12abc\n", &T::IPEPF_NUM_PARTICLES, 12},
      {"IPEPF_NUM_PARTICLES=abc\n", &T::IPEPF_NUM_PARTICLES, 0},
      {"IPEPF_NUM_PARTICLES=0x10\n", &T::IPEPF_NUM_PARTICLES, 0},
      {"IPEPF_NUM_PARTICLES=-3\n", &T::IPEPF_NUM_PARTICLES, -3},
      {"IPEPF_NUM_PARTICLES=+42\n", &T::IPEPF_NUM_PARTICLES, 42},
      {"IPEPF_NUM_PARTICLES=- 3\n", &T::IPEPF_NUM_PARTICLES, 0},
      {"IPEPF_NUM_PARTICLES=2147483647\n", &T::IPEPF_NUM_PARTICLES, 2147483647},
      {"IPEPF_NUM_PARTICLES=-2147483648\n", &T::IPEPF_NUM_PARTICLES, INT32_MIN},
  });
}

// Out-of-range integers read the same in 32- and 64-bit processes: a 64-bit conversion
// (saturating beyond it), of which the field keeps the low 32 bits.
TEST(ConfReader, OutOfRangeIntegersReadTheSameOnEveryAbi) {
  using T = zamto_conf_s_type;
  // 99999999999 is 23 * 4294967296 + 1215752191, and the remainder is what the field keeps. Beyond
  // 64 bits the largest value has all its low bits set, giving -1, and the smallest has none,
  // giving 0. Ranges are applied after the cut: 4294967295 becomes -1 and is then raised to 0, and
  // 2147483648 becomes negative and is raised to 10.
  run_int_cases({
      {"IPEPF_NUM_PARTICLES=2147483648\n", &T::IPEPF_NUM_PARTICLES, INT32_MIN},
      {"IPEPF_NUM_PARTICLES=-2147483649\n", &T::IPEPF_NUM_PARTICLES, INT32_MAX},
      {"IPEPF_NUM_PARTICLES=4294967297\n", &T::IPEPF_NUM_PARTICLES, 1},
      {"IPEPF_NUM_PARTICLES=99999999999\n", &T::IPEPF_NUM_PARTICLES, 1215752191},
      {"IPEPF_NUM_PARTICLES=-4294967297\n", &T::IPEPF_NUM_PARTICLES, -1},
      {"IPEPF_NUM_PARTICLES=9223372036854775807\n", &T::IPEPF_NUM_PARTICLES, -1},
      {"IPEPF_NUM_PARTICLES=99999999999999999999999\n", &T::IPEPF_NUM_PARTICLES, -1},
      {"IPEPF_NUM_PARTICLES=-99999999999999999999999\n", &T::IPEPF_NUM_PARTICLES, 0},
      {"IGS_SERVER_TIMEOUT_NUM_RETRIES=4294967295\n", &T::IGS_SERVER_TIMEOUT_NUM_RETRIES, 0},
      {"IGS_SERVER_TIMEOUT_NUM_RETRIES=4294967298\n", &T::IGS_SERVER_TIMEOUT_NUM_RETRIES, 2},
      {"AD_DOWNLOAD_TIMEOUT=99999999999\n", &T::AD_DOWNLOAD_TIMEOUT, 120},
      {"AD_DOWNLOAD_TIMEOUT=2147483648\n", &T::AD_DOWNLOAD_TIMEOUT, 10},
  });
}

// A value outside its range moves to the nearer bound and does not fall back to the default:
// AD_DOWNLOAD_TIMEOUT=500 gives 120, not 30. The bounds themselves are allowed, as the cases with
// 10 and 120 show.
TEST(ConfReader, HoldsTheDownloadSettingsToTheirRanges) {
  using T = zamto_conf_s_type;
  run_int_cases({
      {"AD_DOWNLOAD_TIMEOUT=5\n", &T::AD_DOWNLOAD_TIMEOUT, 10},
      {"AD_DOWNLOAD_TIMEOUT=500\n", &T::AD_DOWNLOAD_TIMEOUT, 120},
      {"AD_DOWNLOAD_TIMEOUT=10\n", &T::AD_DOWNLOAD_TIMEOUT, 10},
      {"AD_DOWNLOAD_TIMEOUT=120\n", &T::AD_DOWNLOAD_TIMEOUT, 120},
      {"DATA_CONNECTION_TIMEOUT=4\n", &T::DATA_CONNECTION_TIMEOUT, 5},
      {"DATA_CONNECTION_TIMEOUT=121\n", &T::DATA_CONNECTION_TIMEOUT, 120},
      {"APLIST_DOWNLOAD_TIMEOUT=61\n", &T::APLIST_DOWNLOAD_TIMEOUT, 60},
      {"APLIST_DOWNLOAD_TIMEOUT=9\n", &T::APLIST_DOWNLOAD_TIMEOUT, 10},
      {"GENERAL_DOWNLOAD_TIMEOUT=9\n", &T::GENERAL_DOWNLOAD_TIMEOUT, 10},
      {"GENERAL_DOWNLOAD_TIMEOUT=121\n", &T::GENERAL_DOWNLOAD_TIMEOUT, 120},
      {"GENERAL_DOWNLOAD_TIMEOUT=77\n", &T::GENERAL_DOWNLOAD_TIMEOUT, 77},
      {"IGS_SERVER_TIMEOUT_NUM_RETRIES=-1\n", &T::IGS_SERVER_TIMEOUT_NUM_RETRIES, 0},
      {"IGS_SERVER_TIMEOUT_NUM_RETRIES=7\n", &T::IGS_SERVER_TIMEOUT_NUM_RETRIES, 3},
      {"IGS_SERVER_TIMEOUT_NUM_RETRIES=4294967295\n", &T::IGS_SERVER_TIMEOUT_NUM_RETRIES, 0},
      // Other settings have no range.
      {"HEARTBEAT_INTERVAL=-500\n", &T::HEARTBEAT_INTERVAL, -500},
  });
}

TEST(ConfReader, VersionFieldsStoreOnlyTheirOwn16Bits) {
  zamto_test::TempDir dir;
  init_with(dir, "FORMAT_MINOR_VERSION=2\n");
  EXPECT_EQ(zamto_conf.FORMAT_MINOR_VERSION, 2);
  EXPECT_EQ(zamto_conf.FORMAT_MAJOR_VERSION, 1);
  // MAX_NUM_LCI directly follows the minor version in the record, so a store wider than 16 bits
  // would spill into it.
  EXPECT_EQ(zamto_conf.MAX_NUM_LCI, 100);

  init_with(dir, "FORMAT_MAJOR_VERSION=70000\n");
  // 70000 - 65536 = 4464. The checks after this one look at the fields on both sides of the major
  // version.
  EXPECT_EQ(zamto_conf.FORMAT_MAJOR_VERSION, 4464);
  EXPECT_EQ(zamto_conf.FORMAT_MINOR_VERSION, 1);
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);

  init_with(dir, "FORMAT_MINOR_VERSION=-1\nFORMAT_MAJOR_VERSION=99999999999\n");
  EXPECT_EQ(zamto_conf.FORMAT_MINOR_VERSION, 0xFFFF);
  EXPECT_EQ(zamto_conf.FORMAT_MAJOR_VERSION, 0xE7FF);  // low 16 bits of 0x174876E7FF
  EXPECT_EQ(zamto_conf.MAX_NUM_LCI, 100);
}

// Expected values stay decimal text, so that the test rounds them to float the same way for every
// case.
struct FloatCase {
  const char *file;
  float zamto_conf_s_type::*field;
  const char *expected;  // decimal, read with strtof
};

TEST(ConfReader, ConvertsFloatsWithScanf) {
  using T = zamto_conf_s_type;
  // When no number can be read the field keeps what it held, which need not be the default: after
  // 0.5 and then "x" it is still 0.5. Text after a number is ignored, as in "2.5m/s".
  const std::vector<FloatCase> cases = {
      {"IPEPF_ACC_MPSS=abc\n", &T::IPEPF_ACC_MPSS, "0.1524"},  // keeps its value
      {"IPEPF_ACC_MPSS=1e-3\n", &T::IPEPF_ACC_MPSS, "0.001"},
      {"IPEPF_ACC_MPSS = -7.25 \n", &T::IPEPF_ACC_MPSS, "-7.25"},
      {"IPEPF_ACC_MPSS=2.5m/s\n", &T::IPEPF_ACC_MPSS, "2.5"},
      {"IPEPF_ACC_MPSS=3\n", &T::IPEPF_ACC_MPSS, "3"},
      {"IPEPF_ACC_MPSS=0.5\nIPEPF_ACC_MPSS=x\n", &T::IPEPF_ACC_MPSS, "0.5"},
      {"IPEPF_RSSI_THRESHOLD=-99.5\n", &T::IPEPF_RSSI_THRESHOLD, "-99.5"},
  };
  zamto_test::TempDir dir;
  for (const FloatCase &c : cases) {
    SCOPED_TRACE(c.file);
    init_with(dir, c.file);
    // Exact equality is meant: both sides are the float read from the same decimal.
    EXPECT_EQ(zamto_conf.*c.field, strtof(c.expected, nullptr));
  }
}

// The member pointer includes the array length, so only fields of exactly ZAMTO_CONF_STR_LEN
// characters fit in this table.
struct StringCase {
  std::string file;
  char (zamto_conf_s_type::*field)[ZAMTO_CONF_STR_LEN];
  std::string expected;
};

TEST(ConfReader, StoresStringsUpTo63Characters) {
  using T = zamto_conf_s_type;
  const std::string s63(63, 'x');
  // Blanks inside a value stay and those at its end go. A "#" inside a value is kept, but "=" ends
  // it, so "?a=b" is stored as "?a". The value of 65 characters loses its last two.
  const std::vector<StringCase> cases = {
      {"IGS_DB_PATH = /tmp/igs db.sqlite \n", &T::IGS_DB_PATH, "/tmp/igs db.sqlite"},
      {"VELDA_SERVER_URL=https://velda.example # main\n", &T::VELDA_SERVER_URL,
       "https://velda.example # main"},
      {"VELDA_SERVER_URL=https://h.example/?a=b\n", &T::VELDA_SERVER_URL, "https://h.example/?a"},
      {"RAS_SERVER_URL=" + s63 + "\n", &T::RAS_SERVER_URL, s63},
      {"RAS_SERVER_URL=" + s63 + "yz\n", &T::RAS_SERVER_URL, s63},
      {"TEMP_FILES_DIR_PATH=/a/\nTEMP_FILES_DIR_PATH=/b/\n", &T::TEMP_FILES_DIR_PATH, "/b/"},
  };
  zamto_test::TempDir dir;
  for (const StringCase &c : cases) {
    SCOPED_TRACE(c.file);
    init_with(dir, c.file);
    EXPECT_EQ(std::string(zamto_conf.*c.field), c.expected);
  }
}

// A prefix given in the file is read and logged but does not last: by the end of start-up the
// record holds the built-in one again.
TEST(ConfReader, PipeNamePrefixAlwaysEndsAsTheBuiltInPrefix) {
  zamto_test::TempDir dir;
  init_with(dir, "PIPE_NAME_PREFIX=/tmp/elsewhere_\n");
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);
  init_with(dir, "");
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);
}

// The mask belongs to the log alone; the record must hold the real text, with its inner blank.
TEST(ConfReader, PasswordIsStoredFromTheFile) {
  zamto_test::TempDir dir;
  init_with(dir, "SSID_PWD = pass word!\n");
  EXPECT_STREQ(zamto_conf.SSID_PWD, "pass word!");
}

// 300 characters before the line feed: the first 255 are one line, the other 45 the next.
TEST(ConfReader, LongLineIsReadAsPiecesOf255Characters) {
  // 17 characters of key and "=" plus 238 v's make exactly 255, so the cut falls just before tail.
  const std::string head = "VELDA_SERVER_URL=" + std::string(255 - 17, 'v');
  std::string tail = "TLS_ENABLED=0";
  // The padding brings the second piece to 45 characters; the blanks do not change the 0 it sets.
  tail += std::string(45 - tail.size(), ' ');
  ASSERT_EQ((head + tail).size(), 300u);
  zamto_test::TempDir dir;
  init_with(dir, head + tail + "\nIPEPF_NUM_PARTICLES=9\n");
  // Shows that the rest of the line was taken as a setting of its own. The last check shows that
  // reading goes on normally after the line feed.
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
  EXPECT_EQ(std::string(zamto_conf.VELDA_SERVER_URL), std::string(63, 'v'));
  EXPECT_EQ(zamto_conf.IPEPF_NUM_PARTICLES, 9);
}

// Unlike a missing file this one opens and ends at once, with the same result for the record.
TEST(ConfReader, EmptyFileKeepsTheDefaults) {
  zamto_test::TempDir dir;
  init_with(dir, "");
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 2);
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 1);
  EXPECT_STREQ(zamto_conf.PIPE_NAME_PREFIX, zamto_conf_test::kPipePrefix);
}

}  // namespace
