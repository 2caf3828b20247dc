/*
 * Checks a resumed checkpoint row by recomputing it: after the sizes are checked, the saved
 * ordering is turned into zero-based indexes, the combination's correlations are computed again
 * from RAWDATA with the job's key, and a LiteralBest scorer offered only that one ordering yields
 * the total, which must equal the saved one.
 */
#include "long_jobs/resumed_rows.h"

#include <cmath>
#include <vector>

#include "correlation/computedistance.h"
#include "order_search/literal_best.h"
#include "outputs/result_ranking.h"

namespace varandel {

bool resumed_row_agrees(const CheckpointRow& row, const Table<float>& RAWDATA,
                        const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                        std::uint64_t key) {
    const std::int32_t nref = CREF.cols(), ntest = CTEST.cols(), c = row.comb;
    if (row.ssq.size() != static_cast<std::size_t>(nref) + 1 ||
        row.order.size() != static_cast<std::size_t>(ntest))
        return false;
    const float total = row.ssq.back();
    // The marker total for no accepted ordering is taken without scoring.
    if (total == no_ordering_total) return true;
    if (!std::isfinite(total) || total < 0) return false;
    std::vector<bool> seen(static_cast<std::size_t>(ntest), false);
    std::vector<std::int32_t> order(static_cast<std::size_t>(ntest));
    for (std::size_t w = 0; w < order.size(); ++w) {
        const std::int32_t item = row.order[w];
        // Items are one-based; one outside 1..ntest or seen before means no permutation, e.g. {2,
        // 2, 1} fails at its second item.
        if (item < 1 || item > ntest || seen[static_cast<std::size_t>(item - 1)]) return false;
        seen[static_cast<std::size_t>(item - 1)] = true;
        order[w] = item - 1;
    }

    std::vector<std::int32_t> ref(static_cast<std::size_t>(nref)), test(order.size());
    for (std::int32_t j = 1; j <= nref; ++j) ref[static_cast<std::size_t>(j - 1)] = CREF(c, j);
    for (std::int32_t w = 1; w <= ntest; ++w) test[static_cast<std::size_t>(w - 1)] = CTEST(c, w);
    std::vector<float> corr(static_cast<std::size_t>(ntest) * static_cast<std::size_t>(nref));
    computedistance(RAWDATA.data(), ref.data(), test.data(), RAWDATA.cols(), nref, RAWDATA.rows(),
                    corr.data(), key, c);
    // Scored exactly as the search scores an ordering.
    LiteralBest score(corr.data(), nref, ntest);
    score.offer(order.data(), 0);
    std::vector<float> ssq(static_cast<std::size_t>(nref));
    std::vector<std::int32_t> best(order.size());
    float recomputed = 0;
    score.write(ssq.data(), recomputed, best.data());
    // Compared exactly, not within a tolerance.
    return recomputed == total;
}

} // namespace varandel
