// conf.cpp - the configuration record: built-in defaults, the file reader and the range limits,
// by the shared configuration rules, with the library's log lines.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conf_rules.h"
#include "internal.h"
#include "zamto_platform.h"

zamto_conf_s_type zamto_conf;

namespace {

using zamto::conf::Key;
using zamto::conf::PieceInfo;
using zamto::conf::Shown;
using zamto::conf::Stored;

constexpr char kReaderName[] = "zamto_conf_read_from_file";

// The prefix that start-up gives PIPE_NAME_PREFIX, before and after the file.
const char *builtin_pipe_prefix() { return zamto_platform_pipe_prefix(); }

void warn_truncated(const char *func, int line, const char *shown) {
  ZLOG_WARN("%s]%d %s was truncated!!", func, line, shown);
}

void zamto_conf_set_default(void) {
  // Sets DEBUG_LEVEL to 2 first, so the warning is gated by it.
  if (zamto::conf::set_defaults(zamto_conf, builtin_pipe_prefix()))
    warn_truncated(__func__, __LINE__, builtin_pipe_prefix());
}

// Its gate is the level before this line's value is stored.
void echo_setting(void *, const PieceInfo &info, const Key *) {
  if (info.shown == Shown::kNothing) return;
  ZLOG_WARN("*(%s) = (%s)\n", info.line.key, zamto::conf::shown_text(info.shown, info.line.value));
}

// Its gate is read after the store: a DEBUG_LEVEL line's PARAM line follows its new level.
void report_stored(void *, const PieceInfo &info, const Key &key, const Stored &stored) {
  if (info.shown == Shown::kNothing) return;
  switch (key.type) {
    case ZAMTO_CONF_TYPE_INT:
      ZLOG_WARN("%s: PARAM %s = %d\n", kReaderName, key.name, stored.number);
      break;
    case ZAMTO_CONF_TYPE_FLOAT:
      ZLOG_WARN("%s: PARAM %s = %f\n", kReaderName, key.name, static_cast<double>(stored.real));
      break;
    case ZAMTO_CONF_TYPE_STRING:
      if (stored.cut)
        warn_truncated(kReaderName, __LINE__, zamto::conf::shown_text(info.shown, info.line.value));
      ZLOG_WARN("%s: PARAM %s = %s\n", kReaderName, key.name,
                zamto::conf::shown_text(info.shown, stored.text));
      break;
  }
}

// The configuration file, opened for reading in text mode; null with errno when the path names
// no regular file. A FIFO without a writer would block start-up in its open and a device such
// as /dev/zero would never end, so the open does not wait and anything else is refused. A
// symlink is followed: the path is the integrator's to name.
FILE *open_conf_file(const char *path) {
  const int fd = zamto::open_of_type(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, S_IFREG);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *file = fdopen(fd, "r");
  if (file == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}

void zamto_conf_read_from_file(void) {
  char path[256];
  ZAMTO_COPY_STR(path, zamto_platform_conf_path());
  ZLOG_WARN("Read config params from file %s\n", path);

  FILE *file = open_conf_file(path);
  if (file == nullptr) {
    const int error = errno;
    ZLOG_ERROR("%s: from file %s returned error = %d", __func__, path, error);
    return;
  }
  const zamto::conf::ReadEvents events{nullptr, nullptr, echo_setting, report_stored};
  const bool prefix_cut = zamto::conf::read_file(file, zamto_conf, builtin_pipe_prefix(), events);
  fclose(file);
  if (prefix_cut) warn_truncated(__func__, __LINE__, builtin_pipe_prefix());
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_conf_init(void) {
  zamto_conf_set_default();
  zamto_conf_read_from_file();
  zamto::conf::apply_range_limits(zamto_conf);
  return 0;
}
