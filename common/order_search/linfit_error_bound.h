// How far the literal single-precision fit can stray from the exact residual sum of squares: the
// analysis that sizes the fast searches' candidate window.
#pragma once

#include <cstdint>

namespace varandel {

inline constexpr double unit_roundoff = 0x1p-24; // single precision, round to nearest
inline constexpr double tiny_error = 0x1p-149;   // largest absolute rounding error when subnormal

// gamma_k = k u / (1 - k u) bounds |(1 + e_1) ... (1 + e_k) - 1| for |e_i| <= u.
inline double rounding_gamma(double k) {
    return k * unit_roundoff / (1.0 - k * unit_roundoff);
}

// Syy = sum over the positions 1..n of (w - (n + 1) / 2)^2.
inline double position_spread(std::int32_t n) {
    const double dn = n;
    return dn * (dn * dn - 1.0) / 12.0;
}

// Bound on |single-precision linfit(x permuted, positions) - exact residual sum of squares| for
// every ordering of the column x (n values) whose exact residual sum of squares is at most
// rss_cap. Negative when the analysis does not apply (non-finite values, a column too close to
// constant for the single-precision mean).
double linfit_error_bound(const float* x, std::int32_t n, double rss_cap);

} // namespace varandel
