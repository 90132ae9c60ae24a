// clock.cpp - placeholder until the area lands.
#include "internal.h"
