/* The device's run-time settings: fixed paths of the platform, no environment. */
#include "zamto_platform.h"

const char *zamto_platform_conf_path(void) { return LOC_PATH_ZAMTO_CONF; }
const char *zamto_platform_alarm_socket_path(void) { return ZAMTO_PLATFORM_DEVICE_ALARM_SOCKET; }
const char *zamto_platform_pipe_prefix(void) { return ZAMTO_PLATFORM_DEVICE_PIPE_PREFIX; }
