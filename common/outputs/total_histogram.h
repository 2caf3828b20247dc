// The distribution of best totals over all combinations, for the report's histogram.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

struct TotalHistogram {
    float low = 0.0f;                 // smallest accepted total
    float high = 0.0f;                // largest accepted total
    std::vector<std::int64_t> counts; // equal-width bins over [low, high]; empty: none accepted
    std::int64_t none = 0;            // combinations that accepted no ordering
};

// Counts totals[0..ncomb-1] into `bins` equal bins (fewer when all totals are equal: one bin).
TotalHistogram total_histogram(const float* totals, std::int32_t ncomb, std::int32_t bins);

} // namespace varandel
