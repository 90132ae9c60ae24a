// timer.cpp - placeholder until the area lands.
#include "internal.h"

extern "C" ZAMTO_API int32 zamto_timer_module_init(void) { return 0; }
