// A bound on the best completion of a partial ordering by an ellipsoid that holds every completion.
//
// Free items v_l with scatter C about their centroid, placed with coefficients c_q that sum to
// zero (sum c_q^2 = cc2): along any direction theta a completion r = sum_q c_q v_P(q) reaches at
// most sqrt(cc2 theta^T C theta) (Cauchy-Schwarz), so r lies in the ellipsoid
// {Q^(1/2) u : |u| <= 1}, Q = cc2 C. Unlike bounding the linear and the quadratic part of
// ||s + r||^2 apart, this keeps that a completion cannot stretch far along s and far along
// another axis at once.
#pragma once

#include <cstdint>

namespace varandel {

// Cyclic Jacobi rotations on the symmetric d x d matrix m (row-major, changed in place), at most
// `sweeps` sweeps or until the off-diagonal part is negligible; the rotations are accumulated
// into the columns of vecs, which the caller initialises (to the identity for eigenvectors).
void jacobi_sweeps(double* m, double* vecs, std::int32_t d, int sweeps);

// Scratch for ellipsoid_gain: d * d + 8 * d doubles.
inline std::int32_t ellipsoid_scratch(std::int32_t d) {
    return d * d + 8 * d;
}

// The largest ||s + r||^2 - ||s||^2 over r in the ellipsoid of Q that also keep s . r <= lin
// (the exact largest along s, which the ellipsoid alone overstates), never below it. By weak
// duality, for every mu above Q's largest eigenvalue and nu in [0, 1] it is at most
//     2 nu lin + mu + (1 - nu)^2 A(mu),   A(mu) = s^T Q (mu - Q)^-1 s;
// nu is taken in closed form and mu by Newton's method on the secular equation, each mu by one
// Cholesky factorisation of mu - Q, so Q need not be turned to its eigenvectors. q: d x d,
// row-major, symmetric, at least cc2 C; lambda_ub: a proven bound on its largest eigenvalue.
// Only values at a mu proven above that eigenvalue count, each widened for its own rounding.
// Stops once below `enough`, or once a point of the ellipsoid shows that no value can fall
// below it (then returning some value not below it, perhaps infinity); -infinity: at the
// minimum found.
double ellipsoid_gain(const double* q, const double* s, std::int32_t d, double lin,
                      double lambda_ub, double enough, double* scratch);

} // namespace varandel
