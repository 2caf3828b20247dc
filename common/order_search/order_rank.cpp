#include "order_search/order_rank.h"

namespace varandel {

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
        const bool even = (r & 1) == 0;
        r = r * static_cast<OrderRank>(j) + static_cast<OrderRank>(even ? j - k : k - 1);
    }
    return r;
}

void tj_unrank(OrderRank rank, std::int32_t n, std::int32_t* P) {
    if (n <= 0) return;
    std::int32_t pos[order_rank_max_n + 1]; // pos[j]: 1-based position of j among items 1..j
    for (std::int32_t j = n; j >= 2; --j) {
        const auto t = static_cast<std::int32_t>(rank % static_cast<OrderRank>(j));
        rank /= static_cast<OrderRank>(j);
        pos[j] = (rank & 1) == 0 ? j - t : t + 1;
    }
    P[0] = 1;
    for (std::int32_t j = 2; j <= n; ++j) {
        for (std::int32_t w = j - 1; w >= pos[j]; --w) P[w] = P[w - 1];
        P[pos[j] - 1] = j;
    }
}

} // namespace varandel
