// alarm.cpp - placeholder until the area lands.
#include "internal.h"
