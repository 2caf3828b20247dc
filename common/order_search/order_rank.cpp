/*
 * Exact 320-bit unsigned arithmetic on five 64-bit limbs, lowest first, plus the Trotter-Johnson
 * rank conversions built on it. tj_rank builds a rank from item 2 up to n by multiply-and-add.
 * tj_unrank takes it apart by dividing by n, then n - 1 and so on, so each of its steps undoes one
 * step of tj_rank.
 */
#include "order_search/order_rank.h"

namespace varandel {

namespace {

__extension__ typedef unsigned __int128 Wide;

} // namespace

OrderRank OrderRank::times_plus(std::uint64_t m, std::uint64_t add) const {
    OrderRank out;
    // The addend enters as the first carry; limb * m + carry is at most 2^128 - 2^64, so t never
    // overflows.
    Wide carry = add;
    for (std::size_t k = 0; k < limb_count; ++k) {
        const Wide t = static_cast<Wide>(limbs_[k]) * m + carry;
        out.limbs_[k] = static_cast<std::uint64_t>(t);
        carry = t >> 64;
    }
    return out;
}

OrderRank OrderRank::shifted(std::int32_t bits) const {
    OrderRank out;
    const auto whole = static_cast<std::size_t>(bits / 64);
    const std::int32_t part = bits % 64;
    // Limbs below `whole` stay zero; the low bits of each limb come from the next lower source
    // limb.
    for (std::size_t k = limb_count; k-- > whole;) {
        const std::size_t from = k - whole;
        std::uint64_t v = limbs_[from] << part;
        if (part != 0 && from > 0) v |= limbs_[from - 1] >> (64 - part);
        out.limbs_[k] = v;
    }
    return out;
}

std::uint64_t OrderRank::divide(std::uint64_t d) {
    Wide rest = 0;
    for (std::size_t k = limb_count; k-- > 0;) {
        // rest < d, so t / d fits in 64 bits; the limbs end up holding the quotient.
        const Wide t = (rest << 64) | limbs_[k];
        limbs_[k] = static_cast<std::uint64_t>(t / d);
        rest = t % d;
    }
    return static_cast<std::uint64_t>(rest);
}

OrderRank tj_rank(const std::int32_t* P, std::int32_t n) {
    // r_j = j r_(j-1) + (steps item j has made in its sweep); the sweep goes right to left when
    // r_(j-1) is even.
    OrderRank r = 0;
    for (std::int32_t j = 2; j <= n; ++j) {
        std::int32_t k = 0; // 1-based position of j among the items 1..j
        for (std::int32_t w = 0; w < n; ++w) {
            if (P[w] <= j) ++k;
            if (P[w] == j) break;
        }
        r = r.times_plus(static_cast<std::uint64_t>(j),
                         static_cast<std::uint64_t>(r.odd() ? k - 1 : j - k));
    }
    return r;
}

void tj_unrank(OrderRank rank, std::int32_t n, std::int32_t* P) {
    if (n <= 0) return;
    std::int32_t pos[order_rank_max_n + 1]; // pos[j]: 1-based position of j among items 1..j
    for (std::int32_t j = n; j >= 2; --j) {
        const auto t = static_cast<std::int32_t>(rank.divide(static_cast<std::uint64_t>(j)));
        // Dividing leaves r_(j-1), whose parity picks the sweep direction exactly as tj_rank does.
        pos[j] = rank.odd() ? t + 1 : j - t;
    }
    P[0] = 1;
    for (std::int32_t j = 2; j <= n; ++j) {
        for (std::int32_t w = j - 1; w >= pos[j]; --w) P[w] = P[w - 1];
        P[pos[j] - 1] = j;
    }
}

} // namespace varandel
