// Fuzzes the library's configuration start-up on arbitrary files with passwords placed in
// them: no log line shows a password, every ranged field is within its range, every string
// field is terminated inside its 64 bytes, the pipe prefix is the built-in one and the unkeyed
// areas keep their start-up values. AddressSanitizer catches any read past a field or buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conf_fuzz_input.h"
#include "zamto_os_api.h"
#include "zamto_platform.h"

namespace {

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "configuration record: %s\n", what);
  abort();
}

struct Range {
  const char *name;
  int32 zamto_conf_s_type::*field;
  int32 least;
  int32 greatest;
};
const Range kRanges[] = {
    {"IGS_SERVER_TIMEOUT_NUM_RETRIES", &zamto_conf_s_type::IGS_SERVER_TIMEOUT_NUM_RETRIES, 0, 3},
    {"AD_DOWNLOAD_TIMEOUT", &zamto_conf_s_type::AD_DOWNLOAD_TIMEOUT, 10, 120},
    {"DATA_CONNECTION_TIMEOUT", &zamto_conf_s_type::DATA_CONNECTION_TIMEOUT, 5, 120},
    {"APLIST_DOWNLOAD_TIMEOUT", &zamto_conf_s_type::APLIST_DOWNLOAD_TIMEOUT, 10, 60},
    {"GENERAL_DOWNLOAD_TIMEOUT", &zamto_conf_s_type::GENERAL_DOWNLOAD_TIMEOUT, 10, 120},
};

using Text = char (zamto_conf_s_type::*)[ZAMTO_CONF_STR_LEN];
const Text kTexts[] = {
    &zamto_conf_s_type::VELDA_SERVER_URL, &zamto_conf_s_type::RAS_SERVER_URL,
    &zamto_conf_s_type::PIPE_NAME_PREFIX, &zamto_conf_s_type::TEMP_FILES_DIR_PATH,
    &zamto_conf_s_type::IGS_DB_PATH,      &zamto_conf_s_type::SSID_PWD,
};

void check_record() {
  for (const Range &range : kRanges) {
    const int32 value = zamto_conf.*range.field;
    if (value < range.least || value > range.greatest) fail(range.name);
  }
  for (Text text : kTexts)
    if (memchr(zamto_conf.*text, '\0', ZAMTO_CONF_STR_LEN) == nullptr) fail("unterminated text");
  if (strcmp(zamto_conf.PIPE_NAME_PREFIX, zamto_platform_pipe_prefix()) != 0)
    fail("PIPE_NAME_PREFIX is not the built-in prefix");
  if (zamto_conf.UNKEYED_INT_1 != 0 || zamto_conf.UNKEYED_INT_2 != 1) fail("unkeyed integers");
  for (unsigned char byte : zamto_conf.UNKEYED_BLOCK)
    if (byte != 0) fail("unkeyed block");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zamto_fuzz::watch_log_for_passwords();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zamto_fuzz::point_library_at(zamto_fuzz::conf_file_from(data, size));
  (void)zamto_conf_init();
  check_record();
  return 0;
}
