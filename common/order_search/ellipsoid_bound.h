// A bound on the best completion of a partial ordering by an ellipsoid that holds every completion.
//
// Free items v_l with scatter C about their centroid, placed with coefficients c_q that sum to
// zero (sum c_q^2 = cc2): along any direction theta a completion r = sum_q c_q v_P(q) reaches at
// most sqrt(cc2 theta^T C theta) (Cauchy-Schwarz), so r lies in the ellipsoid
// {Q^(1/2) u : |u| <= 1}, Q = cc2 C. The largest ||s + r||^2 over that ellipsoid is
// ||s||^2 + min over mu > lambda_max(Q) of mu + s^T Q (mu - Q)^-1 s (the dual of a trust-region
// problem), and every such mu gives an upper bound; in a basis where Q is diagonal that is a sum
// over the axes. Unlike bounding the linear and the quadratic part of ||s + r||^2 apart, this
// keeps that a completion cannot stretch far along s and far along another axis at once.
#pragma once

#include <cstdint>

namespace varandel {

// Cyclic Jacobi rotations on the symmetric d x d matrix m (row-major, changed in place), at most
// `sweeps` sweeps or until the off-diagonal part is negligible; the rotations are accumulated
// into the columns of vecs, which the caller initialises (to the identity for eigenvectors).
void jacobi_sweeps(double* m, double* vecs, std::int32_t d, int sweeps);

// q[k] = m[k][k] + sum over l != k of |m[k][l]|: a symmetric m is at most diag(q) (as quadratic
// forms), whether or not the rotations above have made it diagonal.
void diagonal_dominance(const double* m, std::int32_t d, double* q);

// The largest ||s + r||^2 - ||s||^2 over r in the ellipsoid, never below it: t[k] = s's
// coordinates in an orthonormal basis in which Q <= diag(q). Widened for its own rounding.
double ellipsoid_gain(const double* t, const double* q, std::int32_t d);

// The same for the completions that also keep s . r <= lin, the exact largest along s (which the
// ellipsoid alone overstates): for every nu in [0, 1], ||s + r||^2 - ||s||^2 is at most
// 2 nu lin + the ellipsoid gain of the offset (1 - nu) s (weak duality). A golden-section search
// over nu, which stops once the bound falls below `enough`; never above ellipsoid_gain.
double ellipsoid_gain_along(const double* t, const double* q, std::int32_t d, double lin,
                            double enough);

} // namespace varandel
