// The reader's log lines: exact texts, their gates, and the password mask.
#include <android/log.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf_test_util.h"
#include "log_capture.h"
#include "zamto_os_api.h"

namespace {

using zamto_conf_test::init_with;

// Stands in the log where the password would be, both in the echo and PARAM lines and in the
// truncation warning.
constexpr const char kMask[] = "********";

// The expected texts of these two helpers end in a line feed, unlike the open error and the
// truncation warning, which have none.
std::string read_line(const std::string &path) { return "Read config params from file " + path + "\n"; }
std::string param(const std::string &rest) { return "zamto_conf_read_from_file: PARAM " + rest + "\n"; }

// Every captured line must be under the tag "OSAL" at WARN; returns their texts.
std::vector<std::string> warn_texts(const zamto_test::LogCapture &log) {
  std::vector<std::string> texts;
  for (const auto &line : log.lines()) {
    // EXPECT, since gtest's ASSERT macros need a function that returns void. A line with a wrong
    // tag or priority fails the test, yet its text is still returned for the caller to compare.
    EXPECT_EQ(line.tag, "OSAL");
    EXPECT_EQ(line.priority, ANDROID_LOG_WARN) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

// The truncation warning's text for func with the full text shown; the line number varies.
bool is_truncation(const std::string &line, const std::string &func, const std::string &shown) {
  // The accepted shape is "func]123 shown was truncated!!". Head and tail are matched exactly and
  // only the part between them may vary.
  const std::string head = func + "]";
  const std::string tail = " " + shown + " was truncated!!";
  // Asks for at least one digit between head and tail, and keeps the unsigned subtractions below
  // from wrapping on a short line.
  if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + tail.size() + 1)
    return false;
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

// The path is announced before the file is opened, so even a missing file gives the "Read config"
// line. The 2 in the error is ENOENT.
TEST(ConfLog, MissingFileGivesTheReadLineAndOneError) {
  zamto_test::set_conf_path(zamto_conf_test::kMissingPath);
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_conf_init(), 0);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(lines[0].text, read_line(zamto_conf_test::kMissingPath));
  EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[1].tag, "OSAL");
  EXPECT_EQ(lines[1].text, std::string("zamto_conf_read_from_file: from file ") +
                               zamto_conf_test::kMissingPath + " returned error = 2");
}

// A line with a key and a value gives first its echo, then a PARAM line if the key is known. The
// comment, the blank line and the bare TLS_ENABLED give nothing, while the unknown tls_enabled
// gives only its echo.
TEST(ConfLog, EachSettingLineGivesItsEchoAndParamLine) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  const std::string path = init_with(dir,
                                     "# comment\n"
                                     "\n"
                                     "TLS_ENABLED = 0\n"
                                     "IPEPF_ACC_MPSS = abc\n"
                                     "IPEPF_MAX_SPEED_MPS=1e-3\n"
                                     "IGS_DB_PATH = /data/igs.db\n"
                                     "tls_enabled = 1\n"
                                     "TLS_ENABLED\n"
                                     "FORMAT_MAJOR_VERSION=70000\n"
                                     "AD_DOWNLOAD_TIMEOUT=500\n"
                                     "PIPE_NAME_PREFIX=/tmp/p_\n");
  // PARAM shows the converted value before the record's own limits apply: 70000 though the 16-bit
  // field keeps 4464, 500 though the timeout is held to 120, and /tmp/p_ though the built-in
  // prefix is put back. The unreadable float "abc" shows the value it left in place, 0.152400.
  EXPECT_EQ(warn_texts(log), (std::vector<std::string>{
                                 read_line(path),
                                 "*(TLS_ENABLED) = (0)\n",
                                 param("TLS_ENABLED = 0"),
                                 "*(IPEPF_ACC_MPSS) = (abc)\n",
                                 param("IPEPF_ACC_MPSS = 0.152400"),
                                 "*(IPEPF_MAX_SPEED_MPS) = (1e-3)\n",
                                 param("IPEPF_MAX_SPEED_MPS = 0.001000"),
                                 "*(IGS_DB_PATH) = (/data/igs.db)\n",
                                 param("IGS_DB_PATH = /data/igs.db"),
                                 "*(tls_enabled) = (1)\n",
                                 "*(FORMAT_MAJOR_VERSION) = (70000)\n",
                                 param("FORMAT_MAJOR_VERSION = 70000"),
                                 "*(AD_DOWNLOAD_TIMEOUT) = (500)\n",
                                 param("AD_DOWNLOAD_TIMEOUT = 500"),
                                 "*(PIPE_NAME_PREFIX) = (/tmp/p_)\n",
                                 param("PIPE_NAME_PREFIX = /tmp/p_"),
                             }));
}

TEST(ConfLog, LongStringValueGivesTheTruncationWarning) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  const std::string value(64, 'u');
  init_with(dir, "RAS_SERVER_URL=" + value + "\n");
  const auto texts = warn_texts(log);
  // The "Read config" line, the echo, the warning and the PARAM line, in that order. The echo and
  // the warning carry all 64 characters, the PARAM line only the 63 that were stored.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "*(RAS_SERVER_URL) = (" + value + ")\n");
  EXPECT_TRUE(is_truncation(texts[2], "zamto_conf_read_from_file", value)) << texts[2];
  EXPECT_EQ(texts[3], param("RAS_SERVER_URL = " + value.substr(0, 63)));
}

// The other side of the limit: 63 characters and the NUL just fill the field.
TEST(ConfLog, ValueOf63CharactersGivesNoWarning) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  init_with(dir, "RAS_SERVER_URL=" + std::string(63, 'u') + "\n");
  EXPECT_FALSE(log.any_contains("was truncated!!"));
}

// The echo still appears because it is written before the value is stored, under the default level
// 2. The PARAM line comes after the store and is already silent. Silence touches only the log:
// TLS_ENABLED still takes effect.
TEST(ConfLog, LevelZeroSilencesTheRestOfTheFile) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  const std::string path = init_with(dir, "DEBUG_LEVEL = 0\nTLS_ENABLED = 0\n");
  EXPECT_EQ(warn_texts(log),
            (std::vector<std::string>{read_line(path), "*(DEBUG_LEVEL) = (0)\n"}));
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
  EXPECT_EQ(zamto_conf.DEBUG_LEVEL, 0);
}

TEST(ConfLog, LevelFourShowsItsOwnParamLine) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  const std::string path = init_with(dir, "DEBUG_LEVEL=4\n");
  EXPECT_EQ(warn_texts(log), (std::vector<std::string>{read_line(path), "*(DEBUG_LEVEL) = (4)\n",
                                                       param("DEBUG_LEVEL = 4")}));
}

// A level of 1 keeps errors and drops warnings; raising it again brings them back.
TEST(ConfLog, LinesFollowTheLevelAsTheFileSetsIt) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  const std::string path = init_with(dir,
                                     "DEBUG_LEVEL=1\n"
                                     "TLS_ENABLED=0\n"
                                     "DEBUG_LEVEL=-5\n"
                                     "DEBUG_LEVEL=3\n"
                                     "TLS_ENABLED=1\n");
  // Each echo goes by the old level and each PARAM line by the new one. So DEBUG_LEVEL=1 shows its
  // echo but no PARAM line, the next two settings show nothing, and DEBUG_LEVEL=3 shows only its
  // PARAM line, as the level was -5 when its echo was due.
  EXPECT_EQ(warn_texts(log), (std::vector<std::string>{
                                 read_line(path),
                                 "*(DEBUG_LEVEL) = (1)\n",
                                 param("DEBUG_LEVEL = 3"),
                                 "*(TLS_ENABLED) = (1)\n",
                                 param("TLS_ENABLED = 1"),
                             }));
}

TEST(ConfLog, PathLongerThan255CharactersIsCutWithAWarning) {
  zamto_test::TempDir dir;
  // The first 255 characters name a file that exists; the rest must not count.
  const std::string dir_part = dir.path() + "/";
  // Pads the path to exactly 255 characters. The directory part must be shorter than that, or the
  // unsigned count would wrap.
  const std::string short_path = dir_part + std::string(255 - dir_part.size(), 'p');
  dir.write(short_path.substr(dir_part.size()), "TLS_ENABLED=0\n");
  // If the whole path were used, the open would fail, since short_path is a regular file and not a
  // directory; TLS_ENABLED would then stay at 1.
  const std::string long_path = short_path + "/never-read.conf";
  zamto_test::set_conf_path(long_path);
  zamto_test::LogCapture log;
  EXPECT_EQ(zamto_conf_init(), 0);
  const auto texts = warn_texts(log);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_TRUE(is_truncation(texts[0], "zamto_conf_read_from_file", long_path)) << texts[0];
  EXPECT_EQ(texts[1], read_line(short_path));
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
}

// Checks two things for each case: the record gets the real password, cut to 63 characters, while
// the log gets only the mask, whether the key is right, mistyped or the value too long.
TEST(ConfLog, PasswordNeverReachesTheLog) {
  const std::string secret = "Corr3ct-Horse";
  const std::string long_secret = std::string(70, 'k') + "Q";
  struct Case {
    std::string file;
    std::string stored;
    // An empty entry stands for the truncation warning, whose line number is not fixed; the loop
    // below matches it with is_truncation.
    std::vector<std::string> lines;  // after the "Read config" line
  };
  const std::vector<Case> cases = {
      {"SSID_PWD = " + secret + "\n", secret,
       {"*(SSID_PWD) = (********)\n", param("SSID_PWD = ********")}},
      {"SSID_PWD=" + long_secret + "\n", long_secret.substr(0, 63),
       {"*(SSID_PWD) = (********)\n", "", param("SSID_PWD = ********")}},
      // A mistyped key sets nothing, but its value is still the password.
      {"ssid_pwd=" + secret + "\n", "", {"*(ssid_pwd) = (********)\n"}},
  };
  zamto_test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    zamto_test::LogCapture log;
    init_with(dir, c.file);
    EXPECT_EQ(std::string(zamto_conf.SSID_PWD), c.stored);
    auto texts = warn_texts(log);
    // One more than the expected lines, for the "Read config" line at index 0; hence the i + 1
    // below.
    ASSERT_EQ(texts.size(), c.lines.size() + 1);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      if (c.lines[i].empty())
        EXPECT_TRUE(is_truncation(texts[i + 1], "zamto_conf_read_from_file", kMask)) << texts[i + 1];
      else
        EXPECT_EQ(texts[i + 1], c.lines[i]);
    }
    // Short pieces are searched for, so that a password shown only in part is found as well.
    EXPECT_FALSE(log.any_contains("Corr3ct"));
    EXPECT_FALSE(log.any_contains("kkkk"));
  }
}

// A literal's bytes, NULs included.
template <size_t N>
std::string with_nuls(const char (&text)[N]) {
  // N counts the NUL that closes the literal, which is dropped. Building the string from the
  // pointer alone would stop at the first NUL inside the text.
  return std::string(text, N - 1);
}

// Each piece is masked by its own key: the rest of an over-long line, and a line after a NUL
// byte, are lines of their own and may be the password's.
TEST(ConfLog, PasswordPieceAfterALongLineOrANulIsMasked) {
  // The key and "=" take 17 characters and the v's 238, so whatever follows head begins a new
  // piece of the line.
  const std::string head = "VELDA_SERVER_URL=" + std::string(255 - 17, 'v');
  const std::string long_pwd(70, 'h');
  struct Case {
    std::string file;
    std::string stored;
    std::string echo;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {head + "SSID_PWD=hunter2\n", "hunter2", "*(SSID_PWD) = (********)\n", false},
      {head + "ssid_pwd=hunter2\n", "", "*(ssid_pwd) = (********)\n", false},
      {head + "SSID_PWD=" + long_pwd + "\n", long_pwd.substr(0, 63), "*(SSID_PWD) = (********)\n",
       true},
      {with_nuls("TLS_ENABLED=1\0\nSSID_PWD=hunter2\n"), "hunter2", "*(SSID_PWD) = (********)\n",
       false},
      {with_nuls("TLS_ENABLED=1\0\nssid_pwd = hunter2\n"), "", "*(ssid_pwd) = (********)\n",
       false},
  };
  zamto_test::TempDir dir;
  for (const Case &c : cases) {
    // The long cases begin with the same 255 characters, so only the end tells them apart. Each
    // file must have at least 20 bytes, or substr throws.
    SCOPED_TRACE(c.file.substr(c.file.size() - 20));
    zamto_test::LogCapture log;
    init_with(dir, c.file);
    EXPECT_EQ(std::string(zamto_conf.SSID_PWD), c.stored);
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, c.echo));
    // The PARAM line is due just where the key was recognised, which in these cases is where a
    // password was stored.
    EXPECT_EQ(log.contains(ANDROID_LOG_WARN, param("SSID_PWD = ********")), !c.stored.empty());
    bool truncation_shown = false;
    for (const std::string &text : warn_texts(log))
      truncation_shown |= is_truncation(text, "zamto_conf_read_from_file", kMask);
    EXPECT_EQ(truncation_shown, c.truncated);
    EXPECT_FALSE(log.any_contains("hunter2"));
    EXPECT_FALSE(log.any_contains("hhhh"));
  }
}

// The rest of an over-long password line is read as a line of its own; it may be the
// password itself, so nothing of it is shown, though it still takes effect.
TEST(ConfLog, RestOfAnOverlongPasswordLineIsNotShown) {
  zamto_test::TempDir dir;
  zamto_test::LogCapture log;
  // Nine characters and 246 spaces fill the first piece, leaving the password key with a blank
  // value, so SSID_PWD stays empty. The second piece begins at TLS_ENABLED and converts "0s3cr3t"
  // to 0.
  const std::string head = "SSID_PWD=" + std::string(255 - 9, ' ');
  init_with(dir, head + "TLS_ENABLED=0s3cr3t\nHEARTBEAT_INTERVAL=4\n");
  EXPECT_FALSE(log.any_contains("s3cr3t"));
  EXPECT_FALSE(log.any_contains("TLS_ENABLED"));
  EXPECT_EQ(zamto_conf.TLS_ENABLED, 0);
  EXPECT_STREQ(zamto_conf.SSID_PWD, "");
  // The next line is shown as usual again.
  EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "*(HEARTBEAT_INTERVAL) = (4)\n"));
}

}  // namespace
