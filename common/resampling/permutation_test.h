// The permutation test of one combination's ordering: under the hypothesis that the reference
// markers do not agree on an ordering of the test markers, each reference marker's correlations
// are shuffled among the test markers on their own, and the best total of the shuffled matrix is
// compared with the observed one. The correlations are not computed again.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

// Whether the best total of a best-order search of DATA (ntest x nref) is at most `observed`,
// false when no ordering is accepted (best_total_at_most's contract).
using NullQuestion = bool (*)(const float* DATA, std::int32_t nref, std::int32_t ntest,
                              float observed);

// How many of permutations first..last of combination `comb`'s matrix DATA (ntest x nref) have a
// best total at most `observed` (a permutation that accepts no ordering never counts).
std::int32_t null_totals_at_most(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                 float observed, std::uint64_t key, std::int32_t comb,
                                 std::int32_t first, std::int32_t last, NullQuestion at_most);

// p = (1 + count) / (P + 1).
double permutation_p(std::int32_t count, std::int32_t P);

// Benjamini-Hochberg q-values of p (NaN where a combination has no p-value, which then does not
// count among the tests): q of the i-th smallest of m p-values is the smallest of p_(j) m / j
// over j >= i, at most 1.
std::vector<double> benjamini_hochberg(const std::vector<double>& p);

} // namespace varandel
