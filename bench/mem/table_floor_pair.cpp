// table_floor_pair.cpp - the floor of a tracked pair that looks its entries up, behind a shared
// library's call boundary.
#include <pthread.h>
#include <stdlib.h>

#include "floor_pair.h"
#include "plain_mem_table.h"

namespace {

// Guarded by the memory mutex, as the library's table is.
PlainMemTable<ZAMTO_MEM_TABLE_SIZE> floor_table;

}  // namespace

extern "C" void *zamto_bench_table_floor_malloc(uint32 size, const char *file, uint32 line) {
  void *block = malloc(size);
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  (void)floor_table.take(block, file, line, size);
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  return block;
}

extern "C" void zamto_bench_table_floor_free(void *block) {
  pthread_mutex_lock(&zamto_os_data.mem_mutex);
  (void)floor_table.release(block);
  pthread_mutex_unlock(&zamto_os_data.mem_mutex);
  free(block);
}
