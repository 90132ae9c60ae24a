// Cost of a tracked allocation and release, against plain malloc and free of the same sizes,
// with the table holding 0, 500 or 999 live blocks, and beside its floor (below). A fuller table
// must cost nothing extra.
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

// Tracked blocks that stay live for the length of one benchmark run. With several threads,
// room is left for each thread's own block, so that every measured allocation is tracked.
class LiveBlocks {
 public:
  LiveBlocks(int wanted, int threads) {
    const int room = ZAMTO_MEM_TABLE_SIZE - threads;
    const int count = wanted < room ? wanted : room;
    for (int i = 0; i < count; ++i) blocks_.push_back(zamto_malloc(32, "bench.c", i));
  }
  ~LiveBlocks() {
    for (void *b : blocks_) zamto_free(b, "bench.c", 0);
  }
  size_t count() const { return blocks_.size(); }

 private:
  std::vector<void *> blocks_;
};

LiveBlocks *live_set = nullptr;

void fill(benchmark::State &state) {
  if (state.thread_index() != 0) return;
  start_library_once();
  live_set = new LiveBlocks(static_cast<int>(state.range(0)), state.threads());
}

void drain(benchmark::State &state) {
  if (state.thread_index() != 0) return;
  state.counters["live"] = static_cast<double>(live_set->count());
  state.counters["untracked"] = zamto_os_data.mem_tracking_off;
  delete live_set;
  live_set = nullptr;
}

void BM_TrackedPair(benchmark::State &state) {
  fill(state);
  unsigned i = 0;
  for (auto _ : state) {
    void *p = zamto_malloc(kSizes[i++ & 3], "bench.c", 1);
    benchmark::DoNotOptimize(p);
    zamto_free(p, "bench.c", 2);
  }
  drain(state);
}

void BM_PlainPair(benchmark::State &state) {
  fill(state);
  unsigned i = 0;
  for (auto _ : state) {
    void *p = malloc(kSizes[i++ & 3]);
    benchmark::DoNotOptimize(p);
    free(p);
  }
  drain(state);
}

// The floor of a tracked pair (floor_pair.h): malloc and free, the memory mutex taken twice
// and one table entry written, reached through calls into a shared library as the tracked pair
// is. Each thread writes an entry of its own in a table laid out like the real one.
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

void live_levels(benchmark::internal::Benchmark *b) {
  b->ArgName("live");
  for (int live : {0, 500, 999}) b->Arg(live);
}

}  // namespace

BENCHMARK(BM_TrackedPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);
BENCHMARK(BM_PlainPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);
BENCHMARK(BM_FloorPair)->Apply(live_levels)->Threads(kThreadCounts[0])->Threads(kThreadCounts[1]);

BENCHMARK_MAIN();
