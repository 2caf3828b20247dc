// Ranks in the Trotter-Johnson (plain changes) sequence that starts at the identity: the literal
// search's order of visit, which decides among orderings of equal total.
#pragma once

#include <cstdint>

namespace varandel {

// A rank in the Trotter-Johnson sequence: 32!/2 needs more than 64 bits.
__extension__ typedef unsigned __int128 OrderRank;

// Largest number of items that the rank functions (and so the fast searches) handle.
inline constexpr std::int32_t order_rank_max_n = 32;

// Rank of ordering P (n entries, a permutation of 1..n, entry w = item at position w + 1) in the
// Trotter-Johnson sequence that starts at the identity (rank 0).
OrderRank tj_rank(const std::int32_t* P, std::int32_t n);

// Inverse of tj_rank: writes the ordering of the given rank to P (n entries, values 1..n).
void tj_unrank(OrderRank rank, std::int32_t n, std::int32_t* P);

} // namespace varandel
