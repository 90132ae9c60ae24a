// mem.cpp - tracked allocation: every block handed out here sits in the memory table with the
// caller's file and line until it is released, so that a leak report can name its origin.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

#include "internal.h"
#include "mem_index.h"

namespace {

constexpr int kEntries = ZAMTO_MEM_TABLE_SIZE;

// Below this many live blocks a scan of the first entries costs less than the index's upkeep:
// a tracked pair ran 345 instructions with an empty table and 4 more per live block when
// scanning, 402 at any count through the index. Dropped again below a quarter of it.
constexpr int kIndexFrom = 16;
constexpr int kIndexUntil = kIndexFrom / 4;

// Guarded by the memory mutex, like the table it mirrors. Constant-initialised to match the
// zero-filled table, so that it agrees with the table even before start-up.
zamto::MemLookup<kEntries, kIndexFrom, kIndexUntil> block_lookup
    ZAMTO_GUARDED_BY(zamto::memory_mutex);

// One leak report per allocator and process, the first time each finds the table full.
uint8 malloc_reported = 0;
uint8 calloc_reported = 0;

// Keeps a null file name out of printf's %s.
const char *shown_file(const char *file) { return file != nullptr ? file : "(null)"; }

void warn_zero_size(const char *func, const char *file, uint32 line) {
  ZLOG_WARN("%s:%s[%d]: WARNING zero-size memory allocation\n", func, shown_file(file),
            static_cast<int>(line));
}

void log_heap_exhausted() { ZLOG_ERROR("ZAMTO OS: memory allocation failed \n"); }

void log_not_tracked(const void *block) {
  ZLOG_DEBUG("ZAMTO OS: %s memory at 0x%p not allocated with ZAMTO_MALLOC \n", "zamto_free",
             block);
}

// The table has no free entry for `block`: tracking stops until a tracked block is released,
// and the caller's allocator writes its one-time leak report. Kept out of line, so that the
// common path saves no registers for it.
__attribute__((noinline, cold)) void table_full(const void *block, uint8 &reported)
    ZAMTO_REQUIRES(zamto::memory_mutex) {
  zamto_os_data.mem_tracking_off = 1;
  ZLOG_WARN("ZAMTO OS: mem table full. Tracking not performed for 0x%p\n", block);
  if (reported == 0) {
    reported = 1;
    (void)zamto_show_leak();
  }
}

// Enters a fresh block in the lowest free entry.
void track(void *block, const char *file, uint32 line, uint32 size, uint8 &reported) {
  zamto::MutexLock lock(zamto::memory_mutex);
  if (zamto_os_data.mem_tracking_off != 0) return;
  const int entry = block_lookup.lowest_free(zamto_os_data.mem_table);
  if (entry == block_lookup.kNone) {
    table_full(block, reported);
    return;
  }
  zamto_mem_entry_s_type &e = zamto_os_data.mem_table[entry];
  e.in_use = 1;
  e.addr = block;
  e.file = file;
  e.line = line;
  e.size = size;
  block_lookup.take(zamto_os_data.mem_table, entry, block);
}

// Removes the block's entry; false when the table does not hold it.
bool untrack(const void *block) {
  zamto::MutexLock lock(zamto::memory_mutex);
  const int entry = block_lookup.release(zamto_os_data.mem_table, block);
  if (entry == block_lookup.kNone) return false;
  // Written only when set: the flag shares a cache line with the mutex every thread takes.
  if (zamto_os_data.mem_tracking_off != 0) zamto_os_data.mem_tracking_off = 0;
  zamto_mem_entry_s_type &e = zamto_os_data.mem_table[entry];
  e.addr = nullptr;
  e.in_use = 0;
  return true;
}

// Count and total size (wrapping at 32 bits) of the live tracked blocks, visiting each in table
// order with its number, 1 for the first.
struct LiveTotals {
  int count = 0;
  uint32 size = 0;
};

template <typename Visit>
LiveTotals walk_live_entries(Visit visit) {
  LiveTotals live;
  for (const zamto_mem_entry_s_type &e : zamto_os_data.mem_table) {
    if (e.in_use != 1) continue;
    ++live.count;
    live.size += e.size;
    visit(e, live.count);
  }
  return live;
}

}  // namespace

extern "C" ZAMTO_API int32 zamto_mem_module_init(void) ZAMTO_BEFORE_THREADS {
  const int32 result = pthread_mutex_init(&zamto_os_data.mem_mutex, nullptr);
  for (zamto_mem_entry_s_type &e : zamto_os_data.mem_table) {
    e.addr = nullptr;
    e.in_use = 0;
  }
  zamto_os_data.mem_tracking_off = 0;
  block_lookup.reset();
  ZLOG_DEBUG("OS API: %s returned %d\n", __func__, result);
  return result;
}

extern "C" ZAMTO_API void *zamto_malloc(uint32 size, const char *file, uint32 line) {
  if (size == 0) warn_zero_size(__func__, file, line);
  ZAMTO_ASSERT(size != 0);
  void *block = malloc(size);
  if (block == nullptr) {
    log_heap_exhausted();
    return nullptr;
  }
  track(block, file, line, size, malloc_reported);
  return block;
}

extern "C" ZAMTO_API void *zamto_calloc(uint32 count, uint32 size, const char *file,
                                        uint32 line) {
  const uint64 wide_total = static_cast<uint64>(count) * size;
  const uint32 total_size = static_cast<uint32>(wide_total);
  if (total_size == 0) warn_zero_size(__func__, file, line);
  ZAMTO_ASSERT((total_size != 0));
  // A product that does not fit would hand out less than was asked for; this allocator never
  // returns null, so it fails as an exhausted heap does.
  void *block = wide_total == total_size ? calloc(1, total_size) : nullptr;
  if (block == nullptr) {
    log_heap_exhausted();
    ZAMTO_ASSERT(0);
  }
  track(block, file, line, total_size, calloc_reported);
  return block;
}

extern "C" ZAMTO_API int32 zamto_free(void *ptr, const char * /*file*/, uint32 /*line*/) {
  if (ptr == nullptr) {
    log_not_tracked(ptr);
    return 0;
  }
  // Logged while the block is still ours: its address means nothing once the heap has it.
  if (!untrack(ptr)) log_not_tracked(ptr);
  free(ptr);
  return 0;
}

// Reads the table without the memory mutex: a report taken while other threads allocate may
// see an entry mid-update. The allocators call it with the mutex held.
extern "C" ZAMTO_API int32 zamto_show_leak(void) {
  ZLOG_WARN("ZAMTO OS: print out memory leaks:\n");
  const LiveTotals live = walk_live_entries([](const zamto_mem_entry_s_type &e, int number) {
    ZLOG_WARN("ZAMTO OS: Memory leak number #%d,  %s:%d size=%d\n", number, shown_file(e.file),
              static_cast<int>(e.line), static_cast<int>(e.size));
  });
  ZLOG_WARN("ZAMTO OS: Total Memory leak cnt=%d total-size=%d\n", live.count,
            static_cast<int>(live.size));
  return 0;
}

extern "C" ZAMTO_API int32 zamto_get_total_mem_usage(uint32 *total) {
  if (total == nullptr) return -1;
  const LiveTotals live = walk_live_entries([](const zamto_mem_entry_s_type &, int) {});
  ZLOG_WARN("ZAMTO OS: Total Memory usage cnt=%d total-size=%d\n", live.count,
            static_cast<int>(live.size));
  *total = live.size;
  return 0;
}

extern "C" ZAMTO_API void zamto_print_mem_end_mark(void) {}

// Modules read memory-table entries directly: pin the layout.
static_assert(offsetof(zamto_mem_entry_s_type, file) == sizeof(void *), "");
static_assert(offsetof(zamto_mem_entry_s_type, line) == 2 * sizeof(void *), "");
static_assert(offsetof(zamto_mem_entry_s_type, size) == 2 * sizeof(void *) + 4, "");
static_assert(offsetof(zamto_mem_entry_s_type, in_use) == 2 * sizeof(void *) + 8, "");
