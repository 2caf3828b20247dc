#include "order_search/twins.h"

#include <bit>
#include <cstring>
#include <numeric>

#include "order_search/order_rank.h"

namespace varandel {

namespace {

// Positions below p.
std::uint64_t below(std::int32_t p) {
    return p >= 64 ? ~0ull : (std::uint64_t{1} << p) - 1;
}

} // namespace

std::vector<std::int32_t> twin_classes(const float* data, std::int32_t nref, std::int32_t n) {
    std::vector<std::int32_t> classes(static_cast<std::size_t>(n < 0 ? 0 : n));
    std::iota(classes.begin(), classes.end(), 0);
    if (data == nullptr) return classes;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t k = 0; k < i && classes[i] == i; ++k) {
            if (classes[k] != k) continue;
            bool same = true;
            for (std::int32_t r = 0; r < nref && same; ++r) {
                const float* col = data + static_cast<std::size_t>(r) * n;
                same = std::memcmp(col + i, col + k, sizeof(float)) == 0;
            }
            if (same) classes[i] = k;
        }
    }
    return classes;
}

// The literal rank is r_n with r_j = j r_(j-1) + d_j, d_j fixed by where item j (1-based) stands
// among items 1..j and by the parity of r_(j-1): the digits compare lexicographically, d_2
// first. Items are placed in that order, each at the feasible place that gives the smallest
// digit. A relative order of the first items is feasible when their classes, read in that
// order, form a subsequence of the classes by position: the other items of each class then fill
// its other positions. That a class fits between two neighbours of the relative order is one
// mask test, against the leftmost match of the items before it and the rightmost match of those
// after it.
bool first_twin(const std::int32_t* order, const std::int32_t* classes, std::int32_t n,
                std::int32_t* first) {
    if (n <= 0) return true;
    std::uint64_t at[order_rank_max_n] = {}; // positions of each class
    for (std::int32_t w = 0; w < n; ++w) at[classes[order[w]]] |= std::uint64_t{1} << w;
    std::int32_t rel[order_rank_max_n]; // the items placed so far, in their relative order
    std::int32_t left[order_rank_max_n + 1], right[order_rank_max_n + 1];
    rel[0] = 0;
    bool odd = false; // parity of the rank of the items placed so far
    for (std::int32_t j = 1; j < n; ++j) {
        left[0] = 0;
        for (std::int32_t t = 0; t < j; ++t)
            left[t + 1] = std::countr_zero(at[classes[rel[t]]] & ~below(left[t])) + 1;
        right[j] = n;
        for (std::int32_t t = j; t-- > 0;)
            right[t] = 63 - std::countl_zero(at[classes[rel[t]]] & below(right[t + 1]));
        const std::uint64_t mine = at[classes[j]];
        const auto fits = [&](std::int32_t t) {
            return (mine & below(right[t]) & ~below(left[t])) != 0;
        };
        // Slot t puts item j + 1 (1-based) t-th among items 1..j+1: digit t when the rank so far
        // is odd (sweeping right), j - t when it is even.
        std::int32_t t = odd ? 0 : j;
        while (!fits(t)) t += odd ? 1 : -1;
        const std::int32_t digit = odd ? t : j - t;
        if (j == 1 && digit != 0) return false;
        for (std::int32_t u = j; u > t; --u) rel[u] = rel[u - 1];
        rel[t] = j;
        odd = (((j + 1) & 1) != 0 && odd) != ((digit & 1) != 0);
    }
    std::memcpy(first, rel, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    return true;
}

} // namespace varandel
