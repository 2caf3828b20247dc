/*
 * Counts how many shuffles of one combination's reference columns give a best total at most the
 * observed one, turns that count into a p-value, and adjusts the p-values of all combinations with
 * Benjamini-Hochberg.
 */
#include "resampling/permutation_test.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "resampling/resample_draws.h"

namespace varandel {

std::int32_t null_totals_at_most(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                 float observed, std::uint64_t key, std::int32_t comb,
                                 std::int32_t first, std::int32_t last, NullQuestion at_most) {
    const auto nt = static_cast<std::size_t>(std::max(ntest, 0));
    const auto nr = static_cast<std::size_t>(std::max(nref, 0));
    // One buffer is filled again for each permutation.
    std::vector<float> shuffled(nt * nr);
    std::int32_t count = 0;
    // first and last are both included; with first > last the count is 0.
    for (std::int32_t perm = first; perm <= last; ++perm) {
        permute_reference_columns(DATA, nref, ntest, key, comb, perm, shuffled.data());
        if (at_most(shuffled.data(), nref, ntest, observed)) ++count;
    }
    return count;
}

double permutation_p(std::int32_t count, std::int32_t P) {
    // The added 1 counts the observed data as one permutation, so p is never 0; example count 0, P
    // 99: p = 0.01.
    return (1.0 + count) / (static_cast<double>(P) + 1.0);
}

std::vector<double> benjamini_hochberg(const std::vector<double>& p) {
    // NaN entries stay NaN in q, and m counts only the tested ones.
    std::vector<double> q(p.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<std::size_t> tested;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!std::isnan(p[i])) tested.push_back(i);
    // stable_sort keeps equal p-values in their index order.
    std::stable_sort(tested.begin(), tested.end(),
                     [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    const auto m = static_cast<double>(tested.size());
    double running = 1.0;
    // Walks from the largest p down, keeping a running minimum, so q never drops as p grows and
    // never exceeds 1; example p 0.01, 0.04 with m 2: q of 0.04 is 0.04, and q of 0.01 is
    // min(0.04, 0.02) = 0.02.
    for (std::size_t k = tested.size(); k-- > 0;) {
        running = std::min(running, p[tested[k]] * m / static_cast<double>(k + 1));
        q[tested[k]] = running;
    }
    return q;
}

} // namespace varandel
