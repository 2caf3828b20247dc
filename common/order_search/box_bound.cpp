#include "order_search/box_bound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace varandel {

namespace {

struct Work {
    std::int32_t m = 0, d = 0;
    const double* vc = nullptr;
    double* inv = nullptr;  // 1 / D_t
    double* a = nullptr;    // V^T s
    double* y1 = nullptr;   // (diag D - V^T V)^-1 a
    double* y2 = nullptr;   // (diag D - V^T V)^-1 1
    double* x = nullptr;    // the maximiser
    double* dd = nullptr;   // D being tried
    double* keep = nullptr; // the last D that had a factorisation
    double* h = nullptr;    // D_t x_t
    double* mat = nullptr;  // d x d
    double* l = nullptr;    // its Cholesky factor
    double* u1 = nullptr;
    double* u2 = nullptr;
    double* z1 = nullptr;
    double* z2 = nullptr;
    double* w = nullptr;

    const double* row(std::int32_t t, std::int32_t dim) const {
        return vc + static_cast<std::size_t>(t) * dim;
    }
};

// What the factorisation of each evaluation keeps in hand for the proof (see certify).
constexpr double margin = 0x1p-38;

// The Cholesky factor (lower, row-major, reciprocal diagonal) of
// I - sum_t v_t v_t^T / D_t - delta I; false unless every pivot is positive.
template <int D> bool factor(Work& k, const double* dd, double delta) {
    const std::int32_t d = D > 0 ? D : k.d;
    std::fill(k.mat, k.mat + static_cast<std::size_t>(d) * d, 0.0);
    for (std::int32_t t = 0; t < k.m; ++t) {
        if (!(dd[t] > 0.0)) return false;
        k.inv[t] = 1.0 / dd[t];
        const double* v = k.row(t, d);
        for (std::int32_t p = 0; p < d; ++p) {
            const double vp = v[p] * k.inv[t];
            for (std::int32_t q = 0; q <= p; ++q) k.mat[p * d + q] += vp * v[q];
        }
    }
    for (std::int32_t j = 0; j < d; ++j) {
        double* lj = k.l + static_cast<std::size_t>(j) * d;
        double pivot = 1.0 - delta - k.mat[j * d + j];
        for (std::int32_t q = 0; q < j; ++q) pivot -= lj[q] * lj[q];
        if (!(pivot > 0.0)) return false;
        const double inverse = 1.0 / std::sqrt(pivot);
        lj[j] = inverse;
        for (std::int32_t i = j + 1; i < d; ++i) {
            double* li = k.l + static_cast<std::size_t>(i) * d;
            double e = -k.mat[i * d + j];
            for (std::int32_t q = 0; q < j; ++q) e -= li[q] * lj[q];
            li[j] = e * inverse;
        }
    }
    return true;
}

// z = M^-1 u by the factor.
template <int D> void solve(const Work& k, const double* u, double* z) {
    const std::int32_t d = D > 0 ? D : k.d;
    for (std::int32_t i = 0; i < d; ++i) {
        const double* li = k.l + static_cast<std::size_t>(i) * d;
        double e = u[i];
        for (std::int32_t q = 0; q < i; ++q) e -= li[q] * z[q];
        z[i] = e * li[i];
    }
    for (std::int32_t i = d - 1; i >= 0; --i) {
        double e = z[i];
        for (std::int32_t q = i + 1; q < d; ++q)
            e -= k.l[static_cast<std::size_t>(q) * d + i] * z[q];
        z[i] = e * k.l[static_cast<std::size_t>(i) * d + i];
    }
}

// The dual's value at D (nu and kappa at their best) and its maximiser x, with sigma = 1 - nu/2;
// false where diag D - V^T V has no factorisation.
template <int D>
bool evaluate(Work& k, double ss, double cc2, double b2, double lin, double& value, double& sigma,
              double& kappa) {
    const std::int32_t m = k.m, d = D > 0 ? D : k.d;
    if (!factor<D>(k, k.dd, margin)) return false;
    std::fill(k.u1, k.u1 + d, 0.0);
    std::fill(k.u2, k.u2 + d, 0.0);
    for (std::int32_t t = 0; t < m; ++t) {
        const double* v = k.row(t, d);
        const double f1 = k.a[t] * k.inv[t], f2 = k.inv[t];
        for (std::int32_t p = 0; p < d; ++p) {
            k.u1[p] += f1 * v[p];
            k.u2[p] += f2 * v[p];
        }
    }
    solve<D>(k, k.u1, k.z1);
    solve<D>(k, k.u2, k.z2);
    double s1 = 0.0, s2 = 0.0;
    for (std::int32_t t = 0; t < m; ++t) {
        const double* v = k.row(t, d);
        double e1 = k.a[t], e2 = 1.0;
        for (std::int32_t p = 0; p < d; ++p) {
            e1 += v[p] * k.z1[p];
            e2 += v[p] * k.z2[p];
        }
        k.y1[t] = e1 * k.inv[t];
        k.y2[t] = e2 * k.inv[t];
        s1 += k.y1[t];
        s2 += k.y2[t];
    }
    kappa = s2 > 0.0 ? s1 / s2 : 0.0;
    double q = 0.0, lambda = INFINITY, excess = 0.0;
    for (std::int32_t t = 0; t < m; ++t) {
        k.x[t] = k.y1[t] - kappa * k.y2[t];
        q += k.a[t] * k.x[t];
        lambda = std::min(lambda, k.dd[t]);
    }
    for (std::int32_t t = 0; t < m; ++t) excess += k.dd[t] - lambda;
    q = std::max(q, 0.0);
    sigma = q > lin ? lin / q : 1.0;
    for (std::int32_t t = 0; t < m; ++t) k.x[t] *= sigma;
    value = ss + lambda * cc2 + b2 * excess + (q > lin ? 2.0 * lin - lin * lin / q : q);
    return true;
}

// A proven bound from the multipliers D (nu = 2 - 2 sigma, kappa) and the point x of the
// evaluation just made: the Lagrangian at x, widened for its rounding, plus ||r||^2 / (4 eps),
// where that evaluation's factorisation shows diag D - V^T V >= eps I.
template <int D>
double certify(Work& k, double ss, double cc2, double b2, double lin, double sigma, double kappa) {
    const std::int32_t m = k.m, d = D > 0 ? D : k.d;
    double lambda = INFINITY;
    for (std::int32_t t = 0; t < m; ++t) lambda = std::min(lambda, k.dd[t]);
    // The evaluation's factorisation of I - V diag(D)^-1 V^T less `margin` I succeeded. Its
    // entries lie below 1 in magnitude, so with m and d at most 64 their rounding and that of the
    // factorisation stay below margin / 2 in norm: the exact matrix is at least margin / 2 I, so
    // that ||V x||^2 is at most (1 - margin / 2) x^T diag(D) x and diag D - V^T V is at least
    // eps I.
    const double eps = 0.5 * margin * lambda;
    // w = V x, and beside it the sums of its terms' magnitudes, which bound its rounding even
    // where the terms cancel.
    double* w_mag = k.u1;
    std::fill(k.w, k.w + d, 0.0);
    std::fill(w_mag, w_mag + d, 0.0);
    for (std::int32_t t = 0; t < m; ++t) {
        const double* v = k.row(t, d);
        for (std::int32_t p = 0; p < d; ++p) {
            k.w[p] += k.x[t] * v[p];
            w_mag[p] += std::fabs(k.x[t] * v[p]);
        }
    }
    const double nu = 2.0 - 2.0 * sigma, g_kappa = 2.0 * sigma * kappa;
    double excess = 0.0, gx = 0.0, gx_mag = 0.0, quad = 0.0, ww = 0.0, ww_mag = 0.0, rr = 0.0;
    for (std::int32_t t = 0; t < m; ++t) excess += k.dd[t] - lambda;
    for (std::int32_t p = 0; p < d; ++p) {
        ww += k.w[p] * k.w[p];
        ww_mag += w_mag[p] * w_mag[p];
    }
    for (std::int32_t t = 0; t < m; ++t) {
        const double* v = k.row(t, d);
        const double g = 2.0 * sigma * k.a[t] - g_kappa;
        gx += g * k.x[t];
        gx_mag += std::fabs(g * k.x[t]);
        quad += k.dd[t] * k.x[t] * k.x[t];
        double vw = 0.0, vw_mag = 0.0;
        for (std::int32_t p = 0; p < d; ++p) {
            vw += v[p] * k.w[p];
            vw_mag += std::fabs(v[p]) * (std::fabs(k.w[p]) + w_mag[p]);
        }
        const double r = g - 2.0 * (k.dd[t] * k.x[t] - vw);
        const double r_up =
            std::fabs(r) +
            0x1p-40 * (std::fabs(g) + 2.0 * std::fabs(k.dd[t] * k.x[t]) + 2.0 * vw_mag);
        rr += r_up * r_up;
    }
    const double base = ss + lambda * cc2 + b2 * excess + nu * lin;
    const double value = base + gx - quad + ww;
    const double magnitude = base + gx_mag + quad + ww_mag;
    return value + 0x1p-36 * magnitude + rr / (4.0 * eps) * (1.0 + 0x1p-40);
}

template <int D>
double box_bound_of(const double* vc, std::int32_t m, std::int32_t dim, const double* s, double cc2,
                    double b, double lin, double lambda_ub, double enough, double* scratch,
                    double* multipliers, std::int32_t& evaluations) {
    const std::int32_t d = D > 0 ? D : dim;
    Work k;
    k.m = m;
    k.d = d;
    k.vc = vc;
    double* at = scratch;
    for (double** p : {&k.inv, &k.a, &k.y1, &k.y2, &k.x, &k.dd, &k.keep, &k.h}) {
        *p = at;
        at += m;
    }
    k.mat = at;
    at += static_cast<std::size_t>(d) * d;
    k.l = at;
    at += static_cast<std::size_t>(d) * d;
    for (double** p : {&k.u1, &k.u2, &k.z1, &k.z2, &k.w}) {
        *p = at;
        at += d;
    }
    double ss = 0.0;
    for (std::int32_t p = 0; p < d; ++p) ss += s[p] * s[p];
    for (std::int32_t t = 0; t < m; ++t) {
        const double* v = k.row(t, d);
        double e = 0.0;
        for (std::int32_t p = 0; p < d; ++p) e += v[p] * s[p];
        k.a[t] = e;
    }
    lin = std::max(lin, 0.0);
    const double b2 = b * b;
    // The proof's margin covers the rounding for at most 64 items in 64 dimensions.
    if (!(lambda_ub > 0.0) || !(b > 0.0) || m > 64 || d > 64) return INFINITY;
    const double first = lambda_ub * (1.0 + 0x1p-4);
    bool from_start = true;
    for (std::int32_t t = 0; t < m; ++t) from_start = from_start && multipliers[t] > 0.0;
    if (from_start)
        std::copy(multipliers, multipliers + m, k.dd);
    else
        std::fill(k.dd, k.dd + m, first);
    bool kept = false;
    // The last multipliers with a factorisation go back to the caller, a start for the next.
    const auto done = [&](double value) {
        if (kept) std::copy(k.keep, k.keep + m, multipliers);
        return value;
    };
    // Each step moves the multipliers only part of the way (geometrically) to where it aims:
    // each aim holds the others fixed, and they pull together. 0.3 took the fewest dual values
    // to a drop on independent markers.
    constexpr int most = 24;
    constexpr double damping = 0.3;
    double best_at[most];
    for (int iteration = 0; iteration < most; ++iteration) {
        double value = 0.0, sigma = 1.0, kappa = 0.0;
        ++evaluations;
        if (!evaluate<D>(k, ss, cc2, b2, lin, value, sigma, kappa)) {
            if (!kept && from_start) { // the caller's start: the usual one instead
                from_start = false;
                std::fill(k.dd, k.dd + m, first);
                continue;
            }
            if (!kept) { // above a proven bound on the largest eigenvalue: cannot happen
                for (std::int32_t t = 0; t < m; ++t) k.dd[t] *= 2.0;
                continue;
            }
            for (std::int32_t t = 0; t < m; ++t) k.dd[t] = 0.5 * (k.dd[t] + k.keep[t]);
            continue;
        }
        std::copy(k.dd, k.dd + m, k.keep);
        kept = true;
        if (value < enough) {
            const double proven = certify<D>(k, ss, cc2, b2, lin, sigma, kappa);
            if (proven < enough) return done(proven);
        }
        // The values fall fast at first and then slowly: where the last three steps took off
        // less than a third of what is still missing, the next ones will not bridge it.
        best_at[iteration] = std::min(value, iteration > 0 ? best_at[iteration - 1] : INFINITY);
        if (iteration >= 3 &&
            best_at[iteration] - enough > 3.0 * (best_at[iteration - 3] - best_at[iteration]))
            return done(INFINITY);
        // A point of the relaxation (x scaled into the ball, the box and a . x <= lin): where it
        // reaches `enough`, no multipliers can bring the bound below it.
        double xx = 0.0, top = 0.0, ax = 0.0;
        for (std::int32_t t = 0; t < m; ++t) {
            xx += k.x[t] * k.x[t];
            top = std::max(top, std::fabs(k.x[t]));
            ax += k.a[t] * k.x[t];
        }
        double scale = 1.0;
        if (xx > cc2) scale = std::min(scale, std::sqrt(cc2 / xx));
        if (top > b) scale = std::min(scale, b / top);
        if (ax > lin && ax > 0.0) scale = std::min(scale, lin / ax);
        {
            double reach = 0.0;
            std::fill(k.w, k.w + d, 0.0);
            for (std::int32_t t = 0; t < m; ++t) {
                const double* v = k.row(t, d);
                for (std::int32_t p = 0; p < d; ++p) k.w[p] += k.x[t] * v[p];
            }
            for (std::int32_t p = 0; p < d; ++p) {
                const double e = s[p] + scale * k.w[p];
                reach += e * e;
            }
            if (reach >= enough) return done(INFINITY);
        }
        // New multipliers: x_t = h_t / D_t, so items beyond b take D_t = |h_t| / b, items
        // within it fall back to the floor, and the floor moves so that the items on it fill
        // what the clipped ones leave of the ball.
        double lambda = INFINITY;
        for (std::int32_t t = 0; t < m; ++t) lambda = std::min(lambda, k.dd[t]);
        for (std::int32_t t = 0; t < m; ++t) k.h[t] = std::fabs(k.x[t]) * k.dd[t];
        double floor_sum = 0.0;
        std::int32_t clipped = 0;
        for (std::int32_t t = 0; t < m; ++t) {
            if (k.h[t] > b * lambda) {
                ++clipped;
            } else {
                floor_sum += k.h[t] * k.h[t];
            }
        }
        const double room = cc2 - clipped * b2;
        double next_floor = lambda;
        if (room > 0.0 && floor_sum > 0.0) next_floor = std::sqrt(floor_sum / room);
        // Most items share the floor: the power is taken once for each run of equal steps.
        double from = 0.0, to = 0.0, moved = 0.0;
        for (std::int32_t t = 0; t < m; ++t) {
            const double aim = std::max(next_floor, k.h[t] > b * lambda ? k.h[t] / b : next_floor);
            if (k.dd[t] != from || aim != to) {
                from = k.dd[t];
                to = aim;
                moved = from * std::pow(to / from, damping);
            }
            k.dd[t] = moved;
        }
    }
    return done(INFINITY);
}

} // namespace

double box_bound(const double* vc, std::int32_t m, std::int32_t d, const double* s, double cc2,
                 double b, double lin, double lambda_ub, double enough, double* scratch,
                 double* multipliers, std::int32_t& evaluations) {
    // by_dimension[D]: the routine for D dimensions (fixed loop lengths), [0] for any.
    using Bound = double (*)(const double*, std::int32_t, std::int32_t, const double*, double,
                             double, double, double, double, double*, double*, std::int32_t&);
    static constexpr auto by_dimension = []<std::size_t... D>(std::index_sequence<D...>) {
        return std::array<Bound, sizeof...(D)>{&box_bound_of<static_cast<int>(D)>...};
    }
    (std::make_index_sequence<11>{});
    const std::size_t at = d > 0 && d < 11 ? static_cast<std::size_t>(d) : 0;
    return by_dimension[at](vc, m, d, s, cc2, b, lin, lambda_ub, enough, scratch, multipliers,
                            evaluations);
}

} // namespace varandel
