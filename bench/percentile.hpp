#pragma once

// The latency quantiles the benchmarks report.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmar::bench {

// The sample at quantile p (0 to 1) of the sorted samples; 0 without any.
inline double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

}  // namespace velmar::bench
