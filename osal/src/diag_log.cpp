// diag_log.cpp - placeholder until the area lands.
#include "internal.h"

const char *const POSLOG_STATUS[8] = {};
