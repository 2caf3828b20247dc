#include "order_search/linfit_error_bound.h"

#include <algorithm>
#include <cmath>

namespace varandel {

// Error analysis of one literal fit (x = the column's n values in some order, y = 1..n), in the
// standard model fl(a op b) = (a op b)(1 + e) + h, |e| <= u = 2^-24, |h| <= 2^-150 (h only for
// products and quotients that underflow). Notation: mu, e_i = x_i - mu, Sxx = sum e_i^2 are exact;
// c_i = i - (n + 1) / 2, Syy = sum c_i^2, C1 = sum |c_i|; Sxy = sum c_i x_i. Exact fit:
// b* = Sxy / Sxx, RSS* = Syy - Sxy^2 / Sxx. Every bound below holds for every ordering.
//  1. xmean: the sequential sum errs by at most gamma_(n-1) sum|x|, the division by u|sx/n|, so
//     beta = xmean - mu satisfies |beta| <= alpha = gamma_n sum|x| / n. ymean = (n + 1) / 2 is
//     exact.
//  2. d_i = fl(x_i - xmean) = (e_i - beta)(1 + e). Because sum c_i = 0, the exact
//     sum (e_i - beta) c_i equals Sxy, so sxy = Sxy + D1 with
//     |D1| <= gamma_(n+1) sum |e_i - beta| |c_i| <= gamma_(n+1) (sqrt(Sxx Syy) + alpha C1).
//  3. sum (e_i - beta)^2 = Sxx + n beta^2, so sxx = Sxx + D2 with
//     |D2| <= gamma_(n+2) (Sxx + n alpha^2) + n alpha^2. We require |D2| <= Sxx / 2.
//  4. |b* | <= B = sqrt(Syy / Sxx) (Cauchy-Schwarz); b = fl(sxy / sxx) then differs from b* by
//     at most db = dq + u (B + dq), dq = (|D1| + B |D2|) / (Sxx - |D2|).
//  5. With the computed a, b the exact residuals rho_i = y_i - a - b x_i satisfy
//     sum rho_i^2 = RSS* + n g^2 + (b - b*)^2 Sxx, g = a + b mu - ymean (the fit is the minimum),
//     where |g| <= Bh alpha + u |xmean| Bh + u (ymean + |xmean| Bh (1 + u)), Bh = B + db.
//  6. The computed residual r_i = fl(fl(y_i - a) - fl(b x_i)) differs from rho_i by at most
//     3 u lambda_i, lambda_i = |y_i - a| + |b x_i|; by Minkowski
//     ||lambda||_2 <= sqrt(sum (i + |a|)^2) + Bh sqrt(sum x_i^2).
//  7. |sum r_i^2 - sum rho_i^2| <= 2 D sqrt(Pm) + D^2 with D = ||r - rho||_2 and Pm the bound on
//     sum rho_i^2 from 5; the final sum of squares adds gamma_n sum r_i^2.
// Underflow adds at most 2^-149 per rounded product; those terms are carried explicitly.
double linfit_error_bound(const float* x, std::int32_t n, double rss_cap) {
    const double u = unit_roundoff;
    const double dn = n;
    double sum = 0.0, sum_abs = 0.0, sum_sq = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double xi = x[i];
        if (!std::isfinite(xi)) return -1.0;
        sum += xi;
        sum_abs += std::fabs(xi);
        sum_sq += xi * xi;
    }
    const double mu = sum / dn;
    double sxx = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sxx += (x[i] - mu) * (x[i] - mu);
    sxx *= 1.0 - 0x1p-40; // the double computation may err upwards by far less than this
    const double syy = position_spread(n);
    const double ybar = (dn + 1.0) / 2.0;
    double c1 = 0.0, lambda_pos = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) c1 += std::fabs(i - ybar);

    const double alpha = rounding_gamma(dn) * sum_abs / dn;
    const double d1 =
        rounding_gamma(dn + 1) * (std::sqrt(sxx * syy) + alpha * c1) + dn * tiny_error;
    const double d2 =
        rounding_gamma(dn + 2) * (sxx + dn * alpha * alpha) + dn * alpha * alpha + dn * tiny_error;
    if (!(sxx > 0.0) || !(d2 <= 0.5 * sxx)) return -1.0;
    const double big_b = std::sqrt(syy / sxx);
    const double dq = (d1 + big_b * d2) / (sxx - d2);
    const double db = dq + u * (big_b + dq) + tiny_error;
    const double bh = big_b + db;
    const double xm = sum_abs / dn + alpha; // bound on |xmean|
    const double g = bh * alpha + u * xm * bh + u * (ybar + xm * bh * (1.0 + u)) + tiny_error;
    const double a_max = (ybar + xm * bh * (1.0 + u)) * (1.0 + u);
    for (std::int32_t i = 1; i <= n; ++i) lambda_pos += (i + a_max) * (i + a_max);
    const double lambda = std::sqrt(lambda_pos) + bh * std::sqrt(sum_sq);
    const double dr = 3.0 * u * lambda + std::sqrt(dn) * tiny_error;
    const double shift = dn * g * g + db * db * sxx; // RSS at the computed a, b minus RSS*
    const double pm = std::min(rss_cap, syy) + shift;
    const double sq = std::sqrt(pm);
    return shift + 2.0 * dr * sq + dr * dr + rounding_gamma(dn) * (sq + dr) * (sq + dr) +
           dn * tiny_error;
}

} // namespace varandel
