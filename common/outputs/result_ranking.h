// The combinations ranked by their best total: the smallest total first, ties in combination
// order; combinations for which no ordering was accepted come last, in combination order.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

// The best total the search reports when it accepted no ordering; a NaN counts the same.
inline constexpr float no_ordering_total = 2147483648.0f;

// True when the search accepted an ordering, i.e. `total` is a number below no_ordering_total.
inline bool ordering_accepted(float total) {
    return total < no_ordering_total;
}

struct Ranking {
    std::vector<std::int32_t> order; // combination numbers (1-based), best first
    std::vector<std::int32_t> rank;  // rank of order[k]: 1 + the number of smaller totals; 0 when
                                     // it accepted no ordering (ties share a rank)
    std::int32_t accepted = 0;       // combinations with an accepted ordering, of all ncomb
};

// Ranks combinations 1..ncomb by totals[c - 1]. Only the first `keep` places are listed (all
// when keep >= ncomb), so a page of the best few hundred of a million combinations needs no
// full sort; `accepted` always counts all of them.
Ranking rank_combinations(const float* totals, std::int32_t ncomb, std::int32_t keep);

// The rank of combination c among all ncomb (as in Ranking::rank), without sorting.
std::int32_t combination_rank(const float* totals, std::int32_t ncomb, std::int32_t c);

} // namespace varandel
