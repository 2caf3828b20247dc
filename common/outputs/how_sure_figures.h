// How sure a job's answer is, as the table, the report and standard error show it: the
// bootstrap's shares, ranks and intervals, the ordering's stability, and the permutation test.
// NaN stands for a figure that does not exist (shown as NA).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varandel {

// The 5 %, 50 % and 95 % quantiles of a figure across resamples.
struct FigureInterval {
    double low, median, high;
};

// The stability of one combination's best ordering across resamples.
struct OrderingFigures {
    std::int32_t comb = 0;
    std::vector<std::int32_t> order; // the full-data ordering (indices into the test list)
    // Per position w of `order`: the interval of the position that test marker order[w] takes
    // across resamples, each resample's ordering aligned (possibly reversed) to `order`.
    std::vector<FigureInterval> positions;
    double tau_median = 0; // median Kendall tau to `order`
    std::int32_t used = 0; // resamples in which the combination accepted an ordering
};

struct HowSureFigures {
    std::int32_t resamples = 0;      // B; 0 without --resample
    std::int32_t permutations = 0;   // P; 0 without --null
    std::int32_t best_comb = 0;      // rank 1 of the full data; 0 when none accepted an ordering
    std::vector<double> share_first; // per combination (index c - 1); empty without resamples
    // The combinations with exact rank and total intervals (the best 100 and the original).
    std::vector<std::int32_t> tracked;
    std::vector<FigureInterval> rank, total; // per tracked combination
    std::optional<OrderingFigures> best, original;
    std::int32_t constant_resamples = 0; // resamples in which some marker was constant
    std::vector<double> p, q;            // per combination; empty without permutations

    // Index into `tracked` of combination c, or -1.
    std::int32_t tracked_index(std::int32_t c) const {
        for (std::size_t k = 0; k < tracked.size(); ++k)
            if (tracked[k] == c) return static_cast<std::int32_t>(k);
        return -1;
    }
};

} // namespace varandel
