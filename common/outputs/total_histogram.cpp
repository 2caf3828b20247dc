/*
 * Counts the accepted best totals into equal-width bins in two passes: the first finds the
 * smallest and largest accepted total and counts the others as none, and the second puts each
 * accepted total in its bin.
 */
#include "outputs/total_histogram.h"

#include <algorithm>

#include "outputs/result_ranking.h"

namespace varandel {

TotalHistogram total_histogram(const float* totals, std::int32_t ncomb, std::int32_t bins) {
    TotalHistogram h;
    bool any = false;
    for (std::int32_t c = 0; c < ncomb; ++c) {
        const float t = totals[c];
        if (!ordering_accepted(t)) {
            ++h.none;
        } else if (!any) {
            h.low = h.high = t;
            any = true;
        } else {
            h.low = std::min(h.low, t);
            h.high = std::max(h.high, t);
        }
    }
    // With no accepted total, counts stays empty and low and high stay 0.
    if (!any) return h;
    // Equal totals would give a width of 0, so they all share one bin; a bins of 0 or less is
    // taken as 1.
    const std::int32_t count = h.high > h.low ? std::max(bins, 1) : 1;
    h.counts.assign(static_cast<std::size_t>(count), 0);
    const double width = (static_cast<double>(h.high) - h.low) / count;
    for (std::int32_t c = 0; c < ncomb; ++c) {
        const float t = totals[c];
        if (!ordering_accepted(t)) continue;
        const auto bin =
            width > 0 ? static_cast<std::int32_t>((t - static_cast<double>(h.low)) / width) : 0;
        // Example: low 2, high 4, bins 4 gives width 0.5, and t = 4 gives bin 4, which the clamp
        // puts in bin 3 so the highest total is counted.
        ++h.counts[static_cast<std::size_t>(std::clamp(bin, 0, count - 1))];
    }
    return h;
}

} // namespace varandel
