// cpu_pinning.h - the queue benchmarks' two sides on two named CPUs of those the program was
// given (scripts/bench.sh gives it a fixed set), so that library and floor run alike.
#ifndef ZAMTO_BENCH_CPU_PINNING_H
#define ZAMTO_BENCH_CPU_PINNING_H

#include <vector>

namespace zamto_bench {

// The CPUs this process may run on, in order, as they were before any pinning.
const std::vector<int> &allowed_cpus();
// Pins the calling thread to the side-th allowed CPU (0 or 1); false when there are fewer than
// two.
bool pin_side(int side);
// Lets the calling thread run on every allowed CPU again.
void unpin();

}  // namespace zamto_bench

#endif  // ZAMTO_BENCH_CPU_PINNING_H
