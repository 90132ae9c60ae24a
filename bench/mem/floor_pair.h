// floor_pair.h - two floors of a tracked allocation and release, built as a shared library of
// their own: a module reaches zamto_malloc and zamto_free through calls into a shared object, so
// the floors' halves are reached the same way. Each half does what the rules require besides
// malloc and free, with the memory mutex held: the fixed-entry floor writes an entry the caller
// names and looks nothing up; the table floor finds the lowest free entry and the entry that
// holds a block in a plain table (plain_mem_table.h), as the contract asks of the library.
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

// Allocates size bytes and enters them in the lowest free entry of the floor's own table, under
// the memory mutex; a full table leaves the block out of it.
void *zamto_bench_table_floor_malloc(uint32 size, const char *file, uint32 line);

// Frees the floor table's entry of block, if it has one, under the memory mutex; releases block.
void zamto_bench_table_floor_free(void *block);

#ifdef __cplusplus
}
#endif

#endif  // ZAMTO_BENCH_FLOOR_PAIR_H
