// file_remove.cpp - removing a file or an empty folder by path.
#include <stdio.h>

#include "internal.h"

extern "C" ZAMTO_API int32 zamto_remove_file(const char *path) {
  if (path == nullptr) return -1;
  return remove(path);
}
