// What the bootstrap keeps of each resample while it streams: per combination the share of
// resamples it ranked first, and for a few tracked combinations every rank and best total, so
// their quantiles are exact. Never a full resamples x combinations table.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

struct ResampleTally {
    std::int32_t ncomb = 0;
    std::int32_t resamples = 0;        // resamples tallied so far
    std::vector<double> wins;          // per combination: resamples won, ties sharing one win
    std::vector<std::int32_t> tracked; // combination numbers whose ranks and totals are kept
    // Per tracked combination, one entry per resample in resample order: its rank (1 + the
    // number of smaller accepted totals; 1 + the number of accepted ones when it accepted no
    // ordering) and its best total (kept only when accepted).
    std::vector<std::vector<std::int32_t>> ranks;
    std::vector<std::vector<float>> totals;
};

ResampleTally start_tally(std::int32_t ncomb, const std::vector<std::int32_t>& tracked);

// What the tally takes from one resample: the combinations that share its win, and the tracked
// combinations' ranks and best totals (in the order of `tracked`, not-accepted totals included).
struct ResampleOutcome {
    std::vector<std::int32_t> winners;
    std::vector<std::int32_t> ranks;
    std::vector<float> totals;
};

// The outcome of one resample of `ncomb` combinations for the `tracked` ones: totals[c - 1] is
// combination c's best total in it. The combinations with the smallest accepted total share the
// win; a resample where none accepted an ordering has no winner.
ResampleOutcome resample_outcome(std::int32_t ncomb, const std::vector<std::int32_t>& tracked,
                                 const float* totals);

// Adds one resample's outcome: each winner gets an equal share of the win. Resamples must be
// added in resample order for bit-identical shares.
void tally_outcome(ResampleTally& tally, const ResampleOutcome& outcome);

// Adds one resample from its totals (resample_outcome, then tally_outcome).
void tally_resample(ResampleTally& tally, const float* totals);

// The value at quantile p (0 < p < 1) of `values` by the nearest-rank rule: the k-th smallest,
// k = ceil(p * m), at least 1, for m values. NaN for no values.
double nearest_rank_quantile(std::vector<double> values, double p);

// The 5 %, 50 % and 95 % quantiles, each NaN for no values.
struct Quantiles {
    double low, median, high;
};
Quantiles interval_of(const std::vector<double>& values);

} // namespace varandel
