// SPDX-License-Identifier: MIT
// Percentiles of timed samples, shared by the Linux benchmarks and the
// Windows window programs: nearest rank, so the median of an even count is
// the lower of the middle two.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kovbench {

inline double Percentile(std::vector<double> samples, double percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(samples.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

}  // namespace kovbench
