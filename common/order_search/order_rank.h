// Ranks in the Trotter-Johnson (plain changes) sequence that starts at the identity: the literal
// search's order of visit, which decides among orderings of equal total.
#pragma once

#include <array>
#include <cstdint>

namespace varandel {

// Largest number of items that the rank functions (and so the fast searches) handle: the item
// sets of the searches are 64-bit masks.
inline constexpr std::int32_t order_rank_max_n = 64;

// A rank in the Trotter-Johnson sequence, an unsigned integer of 320 bits: 64!/2 needs 296. Only
// the operations that ranking, unranking and comparing need; every one is exact.
class OrderRank {
  public:
    constexpr OrderRank() = default;
    constexpr OrderRank(std::uint64_t value) : limbs_{value} {} // NOLINT: a number like any other

    friend constexpr bool operator==(const OrderRank&, const OrderRank&) = default;
    friend constexpr bool operator<(const OrderRank& a, const OrderRank& b) {
        for (std::size_t k = limb_count; k-- > 0;)
            if (a.limbs_[k] != b.limbs_[k]) return a.limbs_[k] < b.limbs_[k];
        return false;
    }
    bool odd() const { return (limbs_[0] & 1u) != 0; }
    // The lowest 64 bits.
    explicit operator std::uint64_t() const { return limbs_[0]; }

    // The rank as 64-bit words, lowest first, for writing it out and reading it back.
    static constexpr std::size_t limb_count = 5;
    std::uint64_t limb(std::size_t k) const { return limbs_[k]; }
    void set_limb(std::size_t k, std::uint64_t value) { limbs_[k] = value; }

    // this * m + add.
    OrderRank times_plus(std::uint64_t m, std::uint64_t add) const;
    // this * 2^bits.
    OrderRank shifted(std::int32_t bits) const;
    // Divides by d (not 0) and returns the remainder.
    std::uint64_t divide(std::uint64_t d);

  private:
    std::array<std::uint64_t, limb_count> limbs_{};
};

// Rank of ordering P (n entries, a permutation of 1..n, entry w = item at position w + 1) in the
// Trotter-Johnson sequence that starts at the identity (rank 0).
OrderRank tj_rank(const std::int32_t* P, std::int32_t n);

// Inverse of tj_rank: writes the ordering of the given rank to P (n entries, values 1..n).
void tj_unrank(OrderRank rank, std::int32_t n, std::int32_t* P);

} // namespace varandel
