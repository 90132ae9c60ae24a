#include "record.h"

#include <string.h>

#include <android/log.h>

#include "zamto_os_api.h"

namespace zamto_conf_tool {

namespace {
void discard_line(const struct __android_logger_data *, const char *) {}
}  // namespace

const char *builtin_path() { return ZAMTO_CONF_PATH; }

void load_record(const char *path) {
  const size_t length = strnlen(path, kMaxPathLength);
  memcpy(LOC_PATH_ZAMTO_CONF, path, length);
  LOC_PATH_ZAMTO_CONF[length] = '\0';
  // The tool reports in its own words; the library's lines would only repeat them.
  __android_log_set_logger(discard_line);
  (void)zamto_conf_init();
}

}  // namespace zamto_conf_tool
