/* Host stand-in for the device's fixed run-time settings: the configuration file, the alarm
   service's socket and the built-in pipe prefix. Each is the build's default unless its
   environment variable names another; the environment is read once, on the first call. A value
   that is empty keeps the default; one too long for the library is refused with a line on
   stderr, since the library would cut it and quietly use another path. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zamto_platform.h"

enum { kConfPath, kAlarmSocket, kPipePrefix, kSettingCount };

struct setting {
  const char *variable;
  size_t max_length;
  const char *value;
};

static struct setting settings[kSettingCount] = {
    [kConfPath] = {"ZAMTO_CONF_PATH", ZAMTO_PLATFORM_CONF_PATH_MAX, NULL},
    [kAlarmSocket] = {"ZAMTO_ALARM_SOCKET", ZAMTO_PLATFORM_ALARM_SOCKET_MAX, ZAMTO_ALARM_SOCKET},
    [kPipePrefix] = {"ZAMTO_PIPE_PREFIX", ZAMTO_PLATFORM_PIPE_PREFIX_MAX, ZAMTO_PIPE_PREFIX},
};

static pthread_once_t read_once = PTHREAD_ONCE_INIT;

/* The environment's text is copied: a later setenv may free it. */
static void read_environment(void) {
  /* The build's configuration path is the location-utilities stand-in's text. */
  settings[kConfPath].value = LOC_PATH_ZAMTO_CONF;
  for (int i = 0; i < kSettingCount; ++i) {
    struct setting *s = &settings[i];
    const char *text = getenv(s->variable);
    if (text == NULL || text[0] == '\0') continue;
    if (strlen(text) > s->max_length) {
      fprintf(stderr, "%s is longer than %zu characters; using %s\n", s->variable,
              s->max_length, s->value);
      continue;
    }
    char *copy = strdup(text);
    if (copy != NULL) s->value = copy;
  }
}

static const char *setting_value(int which) {
  pthread_once(&read_once, read_environment);
  return settings[which].value;
}

const char *zamto_platform_conf_path(void) { return setting_value(kConfPath); }
const char *zamto_platform_alarm_socket_path(void) { return setting_value(kAlarmSocket); }
const char *zamto_platform_pipe_prefix(void) { return setting_value(kPipePrefix); }
