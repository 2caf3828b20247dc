// A bound on the best completion of a partial ordering that also keeps each coefficient within
// its range.
//
// Free items v_t (m of them, about their centroid) take the coefficients c_q, a permutation x of
// them: x . 1 = 0, ||x||^2 = cc2 and |x_t| <= b = max |c_q|. The ellipsoid bound keeps only the
// first two, so its best x follows the items' projections, and where those spread like a normal
// sample (independent markers) that x puts a few items beyond b: along every direction it
// overstates the reach of the sorted pairing by about 2 %, and the score by 4 to 5 %, which is
// where the slowest searches spend their nodes. This bound keeps the box as well, by Lagrange
// multipliers D_t >= lambda on x_t^2 <= b^2 (lambda on the ball):
//     max ||s + V x||^2  <=  ||s||^2 + lambda cc2 + b^2 sum (D_t - lambda) + nu lin
//                            + max_x [ ((2 - nu) a - kappa 1)^T x - x^T (diag D - V^T V) x ],
// a = V^T s, for every D with diag D - V^T V positive definite, nu >= 0 (on a . x <= lin, the
// exact largest along s) and kappa (on x . 1 = 0); nu and kappa are taken in closed form, D by
// a few steps that clip the items beyond b. Every value tried is a bound; the one returned is
// recomputed at its maximiser x^ with a proven allowance: diag D - V^T V >= eps I is shown by a
// factorisation, so the inner maximum is at most its value at x^ plus ||r||^2 / (4 eps), r the
// gradient there.
#pragma once

#include <cstdint>

namespace varandel {

// Scratch for box_bound: m free items in d dimensions.
inline std::int32_t box_scratch(std::int32_t m, std::int32_t d) {
    return 10 * m + 2 * d * d + 8 * d;
}

// The largest ||s + V x||^2 over the permutations x of coefficients of squared sum cc2 and
// largest magnitude b, never below it; vc: m x d, row-major, the free items' vectors less their
// centroid; lin: the exact largest s . V x; lambda_ub: a proven bound on the largest eigenvalue
// of V^T V. Stops once a value below `enough` is proven, or once a feasible point of the
// relaxation shows that none can be (returning infinity then, as when it gives up, and for more
// than 64 items or dimensions).
// `evaluations` grows by the dual values it computed (each about m d^2 / 2 + 5 m d operations).
// multipliers: m entries, where every one is positive the multipliers D to start from (those of
// a like problem: a sibling's); on return the last ones that had a factorisation.
double box_bound(const double* vc, std::int32_t m, std::int32_t d, const double* s, double cc2,
                 double b, double lin, double lambda_ub, double enough, double* scratch,
                 double* multipliers, std::int32_t& evaluations);

} // namespace varandel
