// mem.cpp - placeholder until the area lands.
#include "internal.h"

extern "C" ZAMTO_API int32 zamto_mem_module_init(void) { return 0; }
