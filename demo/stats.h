// stats.h - order statistics of the demo's measured times.
#ifndef ZAMTO_DEMO_STATS_H
#define ZAMTO_DEMO_STATS_H

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace demo {

// The smallest sample that at least per_mille thousandths of the samples do not exceed
// (nearest rank); 0 without samples.
inline int64_t percentile(std::vector<int64_t> samples, size_t per_mille) {
  if (samples.empty()) return 0;
  const size_t rank = std::max<size_t>((samples.size() * per_mille + 999) / 1000, 1);
  std::nth_element(samples.begin(), samples.begin() + (rank - 1), samples.end());
  return samples[rank - 1];
}

}  // namespace demo

#endif  // ZAMTO_DEMO_STATS_H
