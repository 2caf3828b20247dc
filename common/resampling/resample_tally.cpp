/*
 * Reduces one resample's per-combination best totals to a winner set and the tracked combinations'
 * ranks, then folds that into a running tally. A resample goes through resample_outcome and then
 * tally_outcome, either directly through tally_resample or with the outcome kept in between.
 * Nearest-rank quantiles then summarize any list of kept values.
 */
#include "resampling/resample_tally.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varandel {

namespace {

// Any total from 2^31 up counts as not accepted, and a NaN fails the comparison the same way.
bool accepted(float total) {
    return total < 2147483648.0f; // no ordering accepted, or NaN
}

} // namespace

// A negative ncomb counts as 0. One empty rank list and one empty total list are made per tracked
// entry.
ResampleTally start_tally(std::int32_t ncomb, const std::vector<std::int32_t>& tracked) {
    ResampleTally t;
    t.ncomb = std::max(ncomb, 0);
    t.wins.assign(static_cast<std::size_t>(t.ncomb), 0.0);
    t.tracked = tracked;
    t.ranks.resize(tracked.size());
    t.totals.resize(tracked.size());
    return t;
}

ResampleOutcome resample_outcome(std::int32_t ncomb, const std::vector<std::int32_t>& tracked,
                                 const float* totals) {
    ResampleOutcome o;
    std::vector<float> sorted;
    sorted.reserve(static_cast<std::size_t>(std::max(ncomb, 0)));
    // Only accepted totals enter the sorted list, so both winners and ranks ignore combinations
    // that accepted no ordering.
    for (std::int32_t c = 0; c < ncomb; ++c)
        if (accepted(totals[c])) sorted.push_back(totals[c]);
    std::sort(sorted.begin(), sorted.end());

    // Every combination equal to the smallest accepted total wins. For example, totals {3, 1, 1,
    // not accepted} give winners 2 and 3.
    if (!sorted.empty())
        for (std::int32_t c = 0; c < ncomb; ++c)
            if (accepted(totals[c]) && totals[c] == sorted.front()) o.winners.push_back(c + 1);
    for (const std::int32_t c : tracked) {
        const float total = totals[c - 1];
        // lower_bound counts the strictly smaller accepted totals, so ties share the better rank.
        // In the example above a 3 ranks 3, a 1 ranks 1, and the not-accepted one ranks 4, one
        // past every accepted total. Each tracked number must lie in 1..ncomb, since it indexes
        // totals[c - 1].
        const auto smaller =
            accepted(total) ? std::lower_bound(sorted.begin(), sorted.end(), total) - sorted.begin()
                            : static_cast<std::ptrdiff_t>(sorted.size());
        o.ranks.push_back(static_cast<std::int32_t>(smaller + 1));
        o.totals.push_back(total);
    }
    return o;
}

void tally_outcome(ResampleTally& tally, const ResampleOutcome& outcome) {
    ++tally.resamples;
    // Tied winners split one win, so two winners get 0.5 each. With no winners the loop does not
    // run: the resample counts in `resamples` but adds to no share.
    const auto winners = static_cast<double>(outcome.winners.size());
    for (const std::int32_t c : outcome.winners)
        tally.wins[static_cast<std::size_t>(c - 1)] += 1.0 / winners;
    for (std::size_t k = 0; k < tally.tracked.size(); ++k) {
        tally.ranks[k].push_back(outcome.ranks[k]);
        // A rank is stored for every resample but a total only when accepted, so totals[k] can be
        // shorter than ranks[k]. The outcome must hold one rank and one total per tracked
        // combination.
        if (accepted(outcome.totals[k])) tally.totals[k].push_back(outcome.totals[k]);
    }
}

void tally_resample(ResampleTally& tally, const float* totals) {
    tally_outcome(tally, resample_outcome(tally.ncomb, tally.tracked, totals));
}

double nearest_rank_quantile(std::vector<double> values, double p) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto m = static_cast<double>(values.size());
    // The small allowance keeps p * m that is an integer in exact arithmetic from rounding up.
    const auto k = static_cast<std::size_t>(std::max(1.0, std::ceil(p * m - 1e-9)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k - 1),
                     values.end());
    return values[k - 1];
}

Quantiles interval_of(const std::vector<double>& values) {
    // Each of the three calls works on its own copy of values.
    return {nearest_rank_quantile(values, 0.05), nearest_rank_quantile(values, 0.5),
            nearest_rank_quantile(values, 0.95)};
}

} // namespace varandel
