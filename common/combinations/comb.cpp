/*
 * Steps through the k-subsets of 1..n in lexicographic order, one call per subset; the caller's
 * done flag records whether an enumeration is running, and i4vec_indicator writes the first
 * subset.
 */
#include "combinations/comb.h"

namespace varandel {

void comb_next(std::int32_t n, std::int32_t k, std::int32_t* A, bool& done) {
    if (done) {
        // With k > n the first "subset" would hold markers beyond n.
        if (k <= 0 || k > n) return;
        i4vec_indicator(k, A);
        done = false;
        return;
    }
    if (A[k - 1] < n) {
        ++A[k - 1];
        return;
    }
    for (std::int32_t i = k; i >= 2; --i) {
        // Slot i-1 can still grow while it is below n-k+i-1. For n = 5, k = 3 and A = 1 4 5, slot
        // 2 is at its limit 4, so slot 1 grows and the result is 2 3 4.
        if (A[i - 2] < n - k + i - 1) {
            ++A[i - 2];
            for (std::int32_t j = i; j <= k; ++j) A[j - 1] = A[i - 2] + j - (i - 1);
            return;
        }
    }
    done = true;
}

void i4vec_indicator(std::int32_t n, std::int32_t* A) {
    for (std::int32_t i = 1; i <= n; ++i) A[i - 1] = i;
}

} // namespace varandel
