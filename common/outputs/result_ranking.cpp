/*
 * Orders the combinations by best total with a single comparator, sorting only the places that are
 * listed, and gives ranks where equal totals share a place; combination_rank gives the same rank
 * for one combination by counting instead. Both read `totals` by combination number minus one.
 */
#include "outputs/result_ranking.h"

#include <algorithm>
#include <numeric>

namespace varandel {

Ranking rank_combinations(const float* totals, std::int32_t ncomb, std::int32_t keep) {
    Ranking ranking;
    if (ncomb <= 0) return ranking;
    // Accepted before not accepted, then the smaller total, then the lower combination number; a
    // NaN fails ordering_accepted and so sorts with those not accepted.
    const auto before = [totals](std::int32_t a, std::int32_t b) {
        const float ta = totals[a - 1], tb = totals[b - 1];
        const bool aa = ordering_accepted(ta), ab = ordering_accepted(tb);
        if (aa != ab) return aa;
        if (aa && ta != tb) return ta < tb;
        return a < b;
    };
    ranking.order.resize(static_cast<std::size_t>(ncomb));
    std::iota(ranking.order.begin(), ranking.order.end(), 1);
    // keep is clamped to 0..ncomb; a negative keep lists nothing, but `accepted` is still counted
    // over all ncomb.
    const auto listed = static_cast<std::size_t>(std::clamp(keep, 0, ncomb));
    if (listed == ranking.order.size())
        std::sort(ranking.order.begin(), ranking.order.end(), before);
    else
        std::partial_sort(ranking.order.begin(), ranking.order.begin() + listed,
                          ranking.order.end(), before);
    ranking.order.resize(listed);

    ranking.accepted = static_cast<std::int32_t>(
        std::count_if(totals, totals + ncomb, [](float t) { return ordering_accepted(t); }));
    ranking.rank.resize(listed);
    // Equal totals lie next to each other once sorted, so a tie copies the previous rank: totals
    // 1.0, 1.0 and 2.0 get ranks 1, 1 and 3.
    for (std::size_t k = 0; k < listed; ++k) {
        const float t = totals[ranking.order[k] - 1];
        if (!ordering_accepted(t))
            ranking.rank[k] = 0;
        else if (k > 0 && t == totals[ranking.order[k - 1] - 1])
            ranking.rank[k] = ranking.rank[k - 1];
        else
            ranking.rank[k] = static_cast<std::int32_t>(k + 1);
    }
    return ranking;
}

std::int32_t combination_rank(const float* totals, std::int32_t ncomb, std::int32_t c) {
    if (c < 1 || c > ncomb) return 0;
    const float t = totals[c - 1];
    if (!ordering_accepted(t)) return 0;
    std::int32_t smaller = 0;
    // Counting the smaller accepted totals in one pass gives the same rank as rank_combinations,
    // without a sort.
    for (std::int32_t k = 0; k < ncomb; ++k)
        if (ordering_accepted(totals[k]) && totals[k] < t) ++smaller;
    return smaller + 1;
}

} // namespace varandel
