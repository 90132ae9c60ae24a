// Cost of a tracked allocation and release, against plain malloc and free of the same sizes,
// with the table holding 0, 500 or 999 live blocks, and beside its two floors (below). A fuller
// table must cost nothing extra.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "floor_pair.h"
#include "zamto_os_api.h"

namespace {

constexpr uint32 kSizes[] = {16, 64, 256, 1024};
constexpr int kThreadCounts[] = {1, 4};

void start_library_once() {
  static const bool started = [] {
    zamto_common_init();
    zamto_conf.DEBUG_LEVEL = 0;  // the measured paths log nothing anyway
    return true;
  }();
  (void)started;
}

using TakeFn = void *(uint32 size, const char *file, uint32 line);
using ReleaseFn = void(void *block);

void *plain_malloc(uint32 size, const char *, uint32) { return malloc(size); }
void tracked_free(void *block) { zamto_free(block, "bench.c", 2); }

// Blocks that stay live for the length of one benchmark run, entered by `take`: in the library's
// table, or in the table floor's when that floor is measured. With several threads, room is left
// for each thread's own block, so that every measured allocation is entered.
class LiveBlocks {
 public:
  LiveBlocks(int wanted, int threads, TakeFn *take, ReleaseFn *release) : release_(release) {
    const int room = ZAMTO_MEM_TABLE_SIZE - threads;
    const int count = wanted < room ? wanted : room;
    for (int i = 0; i < count; ++i) blocks_.push_back(take(32, "bench.c", i));
  }
  ~LiveBlocks() {
    for (void *b : blocks_) release_(b);
  }
  size_t count() const { return blocks_.size(); }

 private:
  ReleaseFn *release_;
  std::vector<void *> blocks_;
};

LiveBlocks *live_set = nullptr;

void fill(benchmark::State &state, TakeFn *take = zamto_malloc, ReleaseFn *release = tracked_free) {
  if (state.thread_index() != 0) return;
  start_library_once();
  live_set = new LiveBlocks(static_cast<int>(state.range(0)), state.threads(), take, release);
}

void drain(benchmark::State &state) {
  if (state.thread_index() != 0) return;
  state.counters["live"] = static_cast<double>(live_set->count());
  state.counters["untracked"] = zamto_os_data.mem_tracking_off;
  delete live_set;
  live_set = nullptr;
}

// Allocations and releases one after the other, of sizes taking turns; the two functions are
// template arguments, so that each is called directly, as a module calls the library.
template <TakeFn *kTake, ReleaseFn *kRelease>
void run_pairs(benchmark::State &state) {
  unsigned i = 0;
  for (auto _ : state) {
    void *p = kTake(kSizes[i++ & 3], "bench.c", 1);
    benchmark::DoNotOptimize(p);
    kRelease(p);
  }
}

void BM_TrackedPair(benchmark::State &state) {
  fill(state);
  run_pairs<zamto_malloc, tracked_free>(state);
  drain(state);
}

void BM_PlainPair(benchmark::State &state) {
  fill(state);
  run_pairs<plain_malloc, free>(state);
  drain(state);
}

// The fixed-entry floor of a tracked pair (floor_pair.h): malloc and free, the memory mutex
// taken twice and one table entry written, reached through calls into a shared library as the
// tracked pair is. Each thread writes an entry of its own in a table laid out like the real one.
zamto_mem_entry_s_type floor_entries[8];

void BM_FloorPair(benchmark::State &state) {
  fill(state);
  zamto_mem_entry_s_type *entry = &floor_entries[state.thread_index() % 8];
  unsigned i = 0;
  for (auto _ : state) {
    void *p = zamto_bench_floor_malloc(kSizes[i++ & 3], "bench.c", 1, entry);
    benchmark::DoNotOptimize(p);
    zamto_bench_floor_free(p, entry);
  }
  drain(state);
}

// The table floor (floor_pair.h): the fixed-entry floor's work, and the lowest free entry and the
// entry by address found in a plain table of its own, which holds the live blocks instead of the
// library's.
void BM_TableFloorPair(benchmark::State &state) {
  fill(state, zamto_bench_table_floor_malloc, zamto_bench_table_floor_free);
  run_pairs<zamto_bench_table_floor_malloc, zamto_bench_table_floor_free>(state);
  drain(state);
}

void live_levels(benchmark::internal::Benchmark *b) {
  b->ArgName("live");
  for (int live : {0, 500, 999}) b->Arg(live);
}

}  // namespace

BENCHMARK(BM_TrackedPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);
BENCHMARK(BM_PlainPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);
BENCHMARK(BM_FloorPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);
BENCHMARK(BM_TableFloorPair)
    ->Apply(live_levels)
    ->Threads(kThreadCounts[0])
    ->Threads(kThreadCounts[1]);

BENCHMARK_MAIN();
