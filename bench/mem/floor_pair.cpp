// floor_pair.cpp - the fixed-entry floor of a tracked pair, behind a shared library's calls.
#include "floor_pair.h"

#include <pthread.h>
#include <stdlib.h>

extern "C" void *zamto_bench_floor_malloc(uint32 size, const char *file, uint32 line,
                                          zamto_mem_entry_s_type *entry) {
  void *block = malloc(size);
  // Locked only after malloc returns, so the mutex covers the entry write and not the heap's work.
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  *entry = zamto_mem_entry_s_type{block, file, line, size, 1};
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  return block;
}

extern "C" void zamto_bench_floor_free(void *block, zamto_mem_entry_s_type *entry) {
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  // file, line and size keep their old values until the entry is next written whole.
  entry->addr = nullptr;
  entry->in_use = 0;
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  // Released last, so the entry no longer names this address once malloc can hand it out again.
  free(block);
}
