// The C consumer compiled as C++: the installed header and package serve both languages.
#include "consumer.c"
