// floor_pair.h - the floor of a tracked allocation and release, built as a shared library of its
// own: a module reaches zamto_malloc and zamto_free through calls into a shared object, so the
// floor's two halves are reached the same way. Each half does what the rules require besides
// malloc and free: the memory mutex taken, one table entry written, the mutex released.
#ifndef ZAMTO_BENCH_FLOOR_PAIR_H
#define ZAMTO_BENCH_FLOOR_PAIR_H

#include "zamto_os_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Allocates size bytes and enters them in `entry`, under the memory mutex.
void *zamto_bench_floor_malloc(uint32 size, const char *file, uint32 line,
                               zamto_mem_entry_s_type *entry);

// Clears `entry` under the memory mutex and releases block.
void zamto_bench_floor_free(void *block, zamto_mem_entry_s_type *entry);

#ifdef __cplusplus
}
#endif

#endif  // ZAMTO_BENCH_FLOOR_PAIR_H
