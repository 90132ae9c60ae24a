// conf_test_util.h - runs the configuration start-up on a file of the test's own.
#ifndef ZAMTO_TEST_CONF_UTIL_H
#define ZAMTO_TEST_CONF_UTIL_H

#include <string>
#include <vector>

#include "test_env.h"

namespace zamto_conf_test {

// The path the test processes read when a test names no file.
constexpr const char kMissingPath[] = "/nonexistent/zamto-test/zamto_os.conf";
constexpr const char kPipePrefix[] = "/data/vendor/location/zamto/zamto_pipe_";

// Writes content to a new file in dir, points the library at it and runs zamto_conf_init.
// Returns the file's path. Each call uses a new file name.
std::string init_with(const zamto_test::TempDir &dir, const std::string &content);

// The shipped sample and every file of the configuration fuzzers' seed corpora.
std::vector<std::string> corpus_files();

}  // namespace zamto_conf_test

#endif  // ZAMTO_TEST_CONF_UTIL_H
