#include "order_search/ellipsoid_bound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace varandel {

void jacobi_sweeps(double* m, double* vecs, std::int32_t d, int sweeps) {
    const auto at = [d](std::int32_t r, std::int32_t c) {
        return static_cast<std::size_t>(r) * d + c;
    };
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        double off = 0.0, diag = 0.0;
        for (std::int32_t a = 0; a < d; ++a) {
            diag += m[at(a, a)] * m[at(a, a)];
            for (std::int32_t b = a + 1; b < d; ++b) off += m[at(a, b)] * m[at(a, b)];
        }
        if (off <= 1e-30 * diag) break;
        for (std::int32_t a = 0; a < d; ++a)
            for (std::int32_t b = a + 1; b < d; ++b) {
                if (m[at(a, b)] == 0.0) continue;
                const double theta = (m[at(b, b)] - m[at(a, a)]) / (2.0 * m[at(a, b)]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
                for (std::int32_t k = 0; k < d; ++k) { // columns a, b
                    const double x = m[at(k, a)], y = m[at(k, b)];
                    m[at(k, a)] = c * x - sn * y;
                    m[at(k, b)] = sn * x + c * y;
                }
                for (std::int32_t k = 0; k < d; ++k) { // rows a, b
                    const double x = m[at(a, k)], y = m[at(b, k)];
                    m[at(a, k)] = c * x - sn * y;
                    m[at(b, k)] = sn * x + c * y;
                }
                for (std::int32_t k = 0; k < d; ++k) {
                    const double x = vecs[at(k, a)], y = vecs[at(k, b)];
                    vecs[at(k, a)] = c * x - sn * y;
                    vecs[at(k, b)] = sn * x + c * y;
                }
            }
    }
}

namespace {

// The routines below take the dimension D as a template argument where it is small (0: only at
// run time, from d), so that their loops have fixed lengths; the arithmetic is the same.

// The Cholesky factor l (lower, row-major) of mu - q, q symmetric, with the
// reciprocals of its diagonal in place of the diagonal; false unless every pivot is positive.
template <int D> bool shifted_cholesky(const double* q, double mu, std::int32_t dim, double* l) {
    const std::int32_t d = D > 0 ? D : dim;
    for (std::int32_t j = 0; j < d; ++j) {
        double* lj = l + static_cast<std::size_t>(j) * d;
        double pivot = mu - q[static_cast<std::size_t>(j) * d + j];
        for (std::int32_t k = 0; k < j; ++k) pivot -= lj[k] * lj[k];
        if (!(pivot > 0.0)) return false;
        const double inverse = 1.0 / std::sqrt(pivot);
        lj[j] = inverse;
        for (std::int32_t i = j + 1; i < d; ++i) {
            double* li = l + static_cast<std::size_t>(i) * d;
            double x = -q[static_cast<std::size_t>(j) * d + i];
            for (std::int32_t k = 0; k < j; ++k) x -= li[k] * lj[k];
            li[j] = x * inverse;
        }
    }
    return true;
}

// out1 = l^-1 b1 and out2 = l^-1 b2.
template <int D>
void solve_lower(const double* l, const double* b1, const double* b2, std::int32_t dim,
                 double* out1, double* out2) {
    const std::int32_t d = D > 0 ? D : dim;
    for (std::int32_t i = 0; i < d; ++i) {
        const double* li = l + static_cast<std::size_t>(i) * d;
        double x1 = b1[i], x2 = b2[i];
        for (std::int32_t k = 0; k < i; ++k) {
            x1 -= li[k] * out1[k];
            x2 -= li[k] * out2[k];
        }
        out1[i] = x1 * li[i];
        out2[i] = x2 * li[i];
    }
}

// out1 = l^-T b1 and out2 = l^-T b2.
template <int D>
void solve_upper(const double* l, const double* b1, const double* b2, std::int32_t dim,
                 double* out1, double* out2) {
    const std::int32_t d = D > 0 ? D : dim;
    for (std::int32_t i = d - 1; i >= 0; --i) {
        double x1 = b1[i], x2 = b2[i];
        for (std::int32_t k = i + 1; k < d; ++k) {
            const double lk = l[static_cast<std::size_t>(k) * d + i];
            x1 -= lk * out1[k];
            x2 -= lk * out2[k];
        }
        const double inverse = l[static_cast<std::size_t>(i) * d + i];
        out1[i] = x1 * inverse;
        out2[i] = x2 * inverse;
    }
}

// The dual's tangent at mu (none: slope NaN).
struct Tangent {
    double mu = 0.0, value = 0.0, slope = NAN;
    double at(double x) const { return value + slope * (x - mu); }
};

// The least over [lo, hi] of the larger of two tangents (one may be missing; -inf for none).
double floor_of(const Tangent& left, const Tangent& right, double lo, double hi) {
    const bool l = !std::isnan(left.slope), r = !std::isnan(right.slope);
    if (l && r) {
        // Slopes of opposite signs: the larger is least where they cross.
        const double x =
            (right.value - left.value + left.slope * left.mu - right.slope * right.mu) /
            (left.slope - right.slope);
        const double c = std::clamp(x, lo, hi);
        return std::max(left.at(c), right.at(c));
    }
    if (l) return left.at(hi);
    if (r) return right.at(lo);
    return -INFINITY;
}

template <int D> double dot(const double* a, const double* b, std::int32_t dim) {
    const std::int32_t d = D > 0 ? D : dim;
    double s = 0.0;
    for (std::int32_t k = 0; k < d; ++k) s += a[k] * b[k];
    return s;
}

template <int D>
double ellipsoid_gain_of(const double* q, const double* s, std::int32_t dim, double lin,
                         double lambda_ub, double enough, double* scratch) {
    const std::int32_t d = D > 0 ? D : dim;
    if (!(lambda_ub > 0.0)) return 0.0; // Q has no positive eigenvalue: the ellipsoid is 0
    double* l = scratch;
    double* w = l + static_cast<std::size_t>(d) * d;
    double* v1 = w + d;
    double* v2 = v1 + d;
    double* x = v2 + d;
    double* y = x + d;
    double* z1 = y + d;
    double* z2 = z1 + d;
    double bb = 0.0, top = 0.0;
    for (std::int32_t a = 0; a < d; ++a) {
        double t = 0.0;
        for (std::int32_t b = 0; b < d; ++b) t += q[static_cast<std::size_t>(a) * d + b] * s[b];
        w[a] = t;
        bb += s[a] * t;
        top = std::max(top, q[static_cast<std::size_t>(a) * d + a]);
    }
    lin = std::max(lin, 0.0);
    const double norm_s = std::sqrt(dot<D>(s, s, d));
    // A few power steps from the axis of the largest diagonal entry: their Rayleigh quotient
    // is at most Q's largest eigenvalue and, near it, a lower end for the search below.
    double* u = z1;
    double* qu = z2;
    std::int32_t axis = 0;
    for (std::int32_t a = 1; a < d; ++a)
        if (q[static_cast<std::size_t>(a) * d + a] > q[static_cast<std::size_t>(axis) * d + axis])
            axis = a;
    for (std::int32_t a = 0; a < d; ++a) u[a] = a == axis ? 1.0 : 0.0;
    for (int step = 0; step < 3; ++step) {
        for (std::int32_t a = 0; a < d; ++a) {
            double t = 0.0;
            for (std::int32_t b = 0; b < d; ++b) t += q[static_cast<std::size_t>(a) * d + b] * u[b];
            qu[a] = t;
        }
        const double uu = dot<D>(u, u, d);
        if (!(uu > 0.0)) break;
        top = std::max(top, dot<D>(u, qu, d) / uu);
        std::copy(qu, qu + d, u);
    }
    // The dual at mu, its best nu taken: sigma = 1 - nu, S = -A'(mu); false where mu - Q has no
    // factorisation. A = s^T Q (mu - Q)^-1 s; the allowance covers the factorisation's and the
    // solves' rounding with a wide margin where mu - Q is conditioned as below.
    double sigma = 1.0, big_s = 0.0, a_up = 0.0;
    // The largest gain of a point of the ellipsoid met so far: no dual value falls below it, so
    // once it reaches `enough` the search for mu cannot end below `enough`, and stops (about half
    // of the children that are not dropped stop at the first mu). What is returned then is
    // looser, and still a bound. Q s / sqrt(bb) lies on the ellipsoid.
    double reach = 0.0;
    if (bb > 0.0) {
        const double root = std::sqrt(bb), t = std::min(1.0, lin / root);
        reach = t * (2.0 * root + t * dot<D>(w, w, d) / bb);
    }
    const bool settles = enough > -INFINITY;
    if (settles && !(reach < enough)) return INFINITY;
    const auto evaluate = [&](double at, double& value) {
        if (!shifted_cholesky<D>(q, at, d, l)) return false;
        solve_lower<D>(l, s, w, d, v1, v2);
        solve_upper<D>(l, v1, v2, d, x, y);
        big_s = dot<D>(x, y, d);
        const double nx = std::sqrt(dot<D>(x, x, d)), ny = std::sqrt(dot<D>(y, y, d));
        const double along = dot<D>(v1, v2, d); // s^T (mu - Q)^-1 Q s
        a_up = std::max(along, 0.0) + 0x1p-30 * (at * nx * (ny + norm_s) +
                                                 std::sqrt(dot<D>(v1, v1, d) * dot<D>(v2, v2, d)));
        sigma = a_up > lin ? lin / a_up : 1.0;
        value = (a_up > lin ? at + 2.0 * lin - lin * lin / a_up : at + a_up) * (1.0 + 0x1p-30);
        // The primal point of this mu, y = (mu - Q)^-1 Q s, scaled into the ellipsoid (its
        // ellipsoid norm is sqrt(S)) and onto s . r <= lin.
        if (big_s > 0.0 && along > 0.0) {
            const double t = std::min(1.0 / std::sqrt(big_s), lin / along);
            reach = std::max(reach, t * (2.0 * along + t * ny * ny));
        }
        return true;
    };
    // Only a mu at least `gap` above a proven bound on Q's largest eigenvalue counts: there mu - Q
    // is conditioned well enough for that allowance. A factorisation of mu - Q that succeeds
    // proves the eigenvalue at most mu * backward (its backward error), so values found below
    // wait for a factorisation further down, or are taken again just above the proven bound.
    constexpr double gap = 1.0 + 0x1p-20, backward = 1.0 + 0x1p-36;
    constexpr int most = 12;
    double proven = lambda_ub;
    double tried_mu[most], tried[most];
    std::int32_t tries = 0;
    const auto best_proven = [&] {
        double b = INFINITY;
        for (std::int32_t k = 0; k < tries; ++k)
            if (tried_mu[k] >= proven * gap) b = std::min(b, tried[k]);
        return b;
    };
    // The dual's derivative in mu, 1 - sigma^2 S(mu), is not negative from lambda + sqrt(bb) on,
    // and mu - Q has no factorisation at or below Q's largest diagonal entry.
    // The first try: a little above the power steps' estimate, which is often close, by half
    // the offset's reach or the exact largest along it, whichever is less (where that largest
    // is less, the minimum lies near the eigenvalue). Most children that fall below `enough`
    // do so at this first try.
    double lo = top, hi = lambda_ub * gap + std::sqrt(std::max(bb, 0.0));
    Tangent left, right;
    double mu =
        std::min(hi, top * (1.0 + 0x1p-4) + 0.5 * std::min(std::sqrt(std::max(bb, 0.0)), lin));
    double value = INFINITY;
    for (int iteration = 0; iteration < most; ++iteration) {
        if (!evaluate(mu, value)) {
            if (mu >= hi) return INFINITY; // cannot happen above a proven bound
            lo = mu;
            mu = iteration == 0 ? hi : 0.5 * (lo + hi);
            continue;
        }
        proven = std::min(proven, mu * backward);
        tried_mu[tries] = mu;
        tried[tries++] = value;
        if (best_proven() < enough) return best_proven();
        if (settles && !(reach < enough)) break;
        // The derivative increases with mu (the dual is convex in it): it brackets the minimum.
        const double slope = 1.0 - sigma * sigma * big_s;
        if (slope > 0.0) {
            hi = std::min(hi, mu);
            right = Tangent{mu, value, slope};
        } else {
            lo = std::max(lo, mu);
            left = Tangent{mu, value, slope};
        }
        // The dual lies above its tangents, so within [lo, hi] above the larger of the two
        // nearest the minimum. Once that floor reaches `enough`, no mu brings the value below
        // it: the search stops. Only a choice of work (the value returned is still a bound).
        if (settles && floor_of(left, right, lo, hi) > enough) break;
        double next = 0.5 * (lo + hi);
        if (big_s > 0.0) {
            solve_lower<D>(l, x, y, d, z1, z2);
            const double big_t = dot<D>(z1, z2, d); // s^T Q (mu - Q)^-3 s
            // Where nu = 0, Newton's method on 1 / sqrt(S) = 1, which is nearly linear in mu;
            // elsewhere on the derivative itself, whose slope 2 sigma^2 (T - S^2 / A) is not
            // negative and which stays nearly flat near Q's largest eigenvalue.
            double newton = mu;
            if (sigma == 1.0)
                newton = mu - (1.0 / std::sqrt(big_s) - 1.0) * (big_s * std::sqrt(big_s)) / big_t;
            else if (big_t * a_up > big_s * big_s)
                newton = mu - (1.0 - sigma * sigma * big_s) /
                                  (2.0 * sigma * sigma * (big_t - big_s * big_s / a_up));
            if (newton > lo && newton < hi)
                next = newton;
            else if (newton <= lo && mu > lo) // near Q's largest eigenvalue (the hard case)
                next = lo + 0.125 * (mu - lo);
        }
        // Near the minimum the dual is flat: a step this small changes it by a part in 2^24.
        if (!(std::fabs(next - mu) > 0x1p-12 * mu)) break;
        mu = next;
    }
    double best = best_proven(), least = INFINITY;
    for (std::int32_t k = 0; k < tries; ++k) least = std::min(least, tried[k]);
    if (least < best && evaluate(proven * gap, value)) best = std::min(best, value);
    return best;
}

} // namespace

double ellipsoid_gain(const double* q, const double* s, std::int32_t d, double lin,
                      double lambda_ub, double enough, double* scratch) {
    // by_dimension[D]: the routine for D dimensions, [0] for any.
    using Gain =
        double (*)(const double*, const double*, std::int32_t, double, double, double, double*);
    static constexpr auto by_dimension = []<std::size_t... D>(std::index_sequence<D...>) {
        return std::array<Gain, sizeof...(D)>{&ellipsoid_gain_of<static_cast<int>(D)>...};
    }
    (std::make_index_sequence<11>{});
    const std::size_t at = d > 0 && d < 11 ? static_cast<std::size_t>(d) : 0;
    return by_dimension[at](q, s, d, lin, lambda_ub, enough, scratch);
}

} // namespace varandel
