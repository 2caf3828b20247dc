/*
 * Compares orderings with Kendall's tau and gathers, for each item, the positions it takes across
 * resamples, after each ordering is turned to agree with the reference.
 */
#include "resampling/ordering_stability.h"

#include <algorithm>

namespace varandel {

double kendall_tau(const std::int32_t* a, const std::int32_t* b, std::int32_t k) {
    if (k < 2) return 0.0;
    // Position of each item in b, so each pair of a's positions is compared with b's.
    std::vector<std::int32_t> in_b(static_cast<std::size_t>(k) + 1);
    // Items are numbered 1..k, so in_b has k + 1 entries and entry 0 is not used.
    for (std::int32_t w = 0; w < k; ++w) in_b[static_cast<std::size_t>(b[w])] = w;
    std::int64_t score = 0;
    // Each pair u < v of a scores +1 when b keeps it in the same order and -1 otherwise; example k
    // 3, a = 1 2 3, b = 3 2 1: all three pairs disagree, tau = -3 / 3 = -1.
    for (std::int32_t u = 0; u < k; ++u)
        for (std::int32_t v = u + 1; v < k; ++v)
            score += in_b[static_cast<std::size_t>(a[u])] < in_b[static_cast<std::size_t>(a[v])]
                         ? 1
                         : -1;
    return static_cast<double>(score) / (static_cast<double>(k) * (k - 1) / 2.0);
}

std::vector<std::int32_t> aligned_ordering(const std::int32_t* order, const std::int32_t* reference,
                                           std::int32_t k) {
    std::vector<std::int32_t> out(order, order + std::max(k, 0));
    // A tau of exactly 0 leaves the order as it is.
    if (kendall_tau(order, reference, k) < 0) std::reverse(out.begin(), out.end());
    return out;
}

OrderingStability start_stability(const std::vector<std::int32_t>& reference) {
    OrderingStability s;
    s.reference = reference;
    s.positions.resize(reference.size());
    return s;
}

void add_ordering(OrderingStability& s, const std::int32_t* order) {
    const auto k = static_cast<std::int32_t>(s.reference.size());
    const std::vector<std::int32_t> aligned = aligned_ordering(order, s.reference.data(), k);
    // Positions are 1-based: the item aligned[w] sits at position w + 1, which goes into that
    // item's list at index item - 1.
    for (std::int32_t w = 0; w < k; ++w)
        s.positions[static_cast<std::size_t>(aligned[static_cast<std::size_t>(w)] - 1)].push_back(
            w + 1);
    // The tau is taken after the alignment, and reversing turns a negative tau positive, so every
    // stored tau is 0 or more.
    s.taus.push_back(kendall_tau(aligned.data(), s.reference.data(), k));
}

} // namespace varandel
