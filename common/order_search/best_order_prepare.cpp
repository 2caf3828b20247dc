#include "order_search/best_order_prepare.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "order_search/best_order_start.h"
#include "order_search/ellipsoid_bound.h"
#include "order_search/linfit.h"
#include "order_search/linfit_error_bound.h"
#include "order_search/perm_tj.h"

namespace varandel {

double screen_score(const BestOrderProblem& p, const std::int32_t* order) {
    double g = 0.0;
    for (std::int32_t a = 0; a < p.na; ++a) {
        const double* col = p.xq.data() + static_cast<std::size_t>(a) * p.n;
        double s = 0.0; // exact: an integer below 2^53 at every step
        for (std::int32_t w = 0; w < p.n; ++w) s += (2.0 * w - (p.n - 1)) * col[order[w]];
        g = g + p.weight[a] * (s * s);
    }
    return g;
}

namespace {

// Turns the rows of v (n items, na coordinates) to the principal axes of their scatter, largest
// first (cyclic Jacobi on the na x na scatter matrix). Scores and Gram matrix stay as they are;
// the bounds gain, since the leading coordinates then carry most of the spread.
void to_principal_axes(std::vector<double>& v, std::int32_t n, std::int32_t na) {
    const auto at = [na](std::int32_t r, std::int32_t c) {
        return static_cast<std::size_t>(r) * na + c;
    };
    std::vector<double> m(static_cast<std::size_t>(na) * na, 0.0), e(m.size(), 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t a = 0; a < na; ++a)
            for (std::int32_t b = 0; b < na; ++b) m[at(a, b)] += v[at(i, a)] * v[at(i, b)];
    for (std::int32_t a = 0; a < na; ++a) e[at(a, a)] = 1.0;
    jacobi_sweeps(m.data(), e.data(), na, 60);
    std::vector<std::int32_t> axes(static_cast<std::size_t>(na));
    std::iota(axes.begin(), axes.end(), 0);
    std::stable_sort(axes.begin(), axes.end(),
                     [&](std::int32_t a, std::int32_t b) { return m[at(a, a)] > m[at(b, b)]; });
    std::vector<double> row(static_cast<std::size_t>(na));
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t k = 0; k < na; ++k) {
            double s = 0.0;
            for (std::int32_t a = 0; a < na; ++a) s += v[at(i, a)] * e[at(a, axes[k])];
            row[k] = s;
        }
        std::copy(row.begin(), row.end(), v.begin() + static_cast<std::ptrdiff_t>(at(i, 0)));
    }
}

} // namespace

BestOrderProblem best_order_prepare(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                    bool strong) {
    BestOrderProblem p;
    p.n = ntest;
    p.nref = nref < 0 ? 0 : nref;
    p.data = DATA;
    const std::int32_t n = ntest;
    if (n <= 2 || n > order_rank_max_n) return p; // literal: trivial, or beyond the ranks
    const double dn = n;
    const double syy = position_spread(n);

    // Columns: a non-finite value makes that column's fit NaN for every ordering (the sum, the
    // mean and a deviation turn NaN or infinite), and so every total. A column whose values all
    // compare equal presents the same series to the fit in every ordering (zeros of either sign
    // give 0/0), so its sum of squares is one constant K for all orderings.
    std::vector<float> positions(n);
    for (std::int32_t w = 0; w < n; ++w) positions[w] = static_cast<float>(w + 1);
    std::vector<std::int32_t> active;
    double sum_k = 0.0;
    for (std::int32_t r = 0; r < p.nref; ++r) {
        const float* col = DATA + static_cast<std::size_t>(r) * n;
        bool constant = true;
        for (std::int32_t i = 0; i < n; ++i) {
            if (!std::isfinite(col[i])) {
                p.kind = Prepared::none_accepted;
                return p;
            }
            if (!(col[i] == col[0])) constant = false;
        }
        if (constant) {
            float k = 0.0f;
            linfit(col, positions.data(), n, k);
            if (!std::isfinite(k)) {
                p.kind = Prepared::none_accepted;
                return p;
            }
            sum_k += k;
        } else {
            active.push_back(r);
        }
    }
    if (active.empty()) {
        p.kind = Prepared::all_equal;
        return p;
    }

    const auto na = static_cast<std::int32_t>(active.size());
    p.na = na;
    p.sum_syy = na * syy;
    p.xq.resize(static_cast<std::size_t>(na) * n);
    p.weight.resize(na);
    p.v.resize(static_cast<std::size_t>(n) * na);
    // Scale: |xq| <= 2^K with (2 C1 + 8) 2^K <= 2^53 keeps every doubled Sxy, and every kernel
    // update of it, an exact integer in a double.
    double c1 = 0.0;
    for (std::int32_t w = 1; w <= n; ++w) c1 += std::fabs(w - (dn + 1.0) / 2.0);
    const int k_bits = static_cast<int>(std::floor(53.0 - std::log2(2.0 * c1 + 8.0)));
    const int k_bits_f = static_cast<int>(std::floor(24.0 - std::log2(2.0 * c1 + 8.0)));
    p.xf.resize(static_cast<std::size_t>(na) * n);
    p.weight_f.resize(na);
    double delta = 0.0;   // bound on |G - exact sum Sxy^2 / Sxx| for every ordering
    double delta_f = 0.0; // the same for Gf
    for (std::int32_t a = 0; a < na; ++a) {
        const float* col = DATA + static_cast<std::size_t>(active[a]) * n;
        double max_abs = 0.0, sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            max_abs = std::max(max_abs, std::fabs(static_cast<double>(col[i])));
            sum += col[i];
        }
        if (max_abs > 0x1p32) return p; // far outside correlations: leave it to the literal search
        const double mu = sum / dn;
        double sxx = 0.0;
        for (std::int32_t i = 0; i < n; ++i) sxx += (col[i] - mu) * (col[i] - mu);
        if (!(sxx > 0.0)) return p;
        int ex = 0;
        std::frexp(max_abs, &ex); // max_abs < 2^ex
        const int shift = k_bits - ex;
        bool exact = true;
        for (std::int32_t i = 0; i < n; ++i) {
            const double scaled = std::ldexp(static_cast<double>(col[i]), shift);
            const double q = std::nearbyint(scaled);
            if (q != scaled) exact = false;
            p.xq[static_cast<std::size_t>(a) * n + i] = q;
            p.v[static_cast<std::size_t>(i) * na + a] = (col[i] - mu) / std::sqrt(sxx);
        }
        // S = sum_w (2w - n - 1) xq = 2 Sxy / q with q = 2^-shift, so Sxy^2 / Sxx = S^2 q^2 / (4
        // Sxx).
        const double q = std::ldexp(1.0, -shift);
        p.weight[a] = q * q / (4.0 * sxx);
        // Screen accuracy. Rounding to the grid moves Sxy by at most eq = (q / 2) C1, so
        // |Sxy~^2 - Sxy^2| <= eq (2 sqrt(Sxx Syy) + eq). The weight (double Sxx, one quotient) and
        // the sum over columns (squares, products, adds in double) err relatively by far less
        // than 2^-40 for a column that passes the fit analysis below.
        const double eq = exact ? 0.0 : 0.5 * q * c1;
        const double root = std::sqrt(syy) + eq / std::sqrt(sxx);
        delta += eq * (2.0 * std::sqrt(sxx * syy) + eq) / sxx + 0x1p-40 * root * root;

        // The coarse grid, likewise: |xf| <= 2^Kf with (2 C1 + 8) 2^Kf <= 2^24. Gf rounds
        // S * S, the weight (from double), their product and na - 1 sums, so it errs
        // relatively by at most gamma_(na+3) (single precision) beyond the grid's own error.
        const int shift_f = k_bits_f - ex;
        for (std::int32_t i = 0; i < n; ++i)
            p.xf[static_cast<std::size_t>(a) * n + i] = static_cast<float>(
                std::nearbyint(std::ldexp(static_cast<double>(col[i]), shift_f)));
        const double qf = std::ldexp(1.0, -shift_f);
        p.weight_f[a] = static_cast<float>(qf * qf / (4.0 * sxx));
        const double eqf = 0.5 * qf * c1;
        const double root_f = std::sqrt(syy) + eqf / std::sqrt(sxx);
        delta_f += eqf * (2.0 * std::sqrt(sxx * syy) + eqf) / sxx +
                   (rounding_gamma(na + 3) + 0x1p-40) * root_f * root_f;
    }
    p.strong = strong;
    if (strong) to_principal_axes(p.v, n, na);
    p.plane.assign(static_cast<std::size_t>(n) * 2, 0.0);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t a = 0; a < std::min(na, 2); ++a)
            p.plane[static_cast<std::size_t>(i) * 2 + a] =
                p.v[static_cast<std::size_t>(i) * na + a];
    p.gram.resize(static_cast<std::size_t>(n) * n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::int32_t a = 0; a < na; ++a)
                s += p.v[static_cast<std::size_t>(i) * na + a] *
                     p.v[static_cast<std::size_t>(j) * na + a];
            p.gram[static_cast<std::size_t>(i) * n + j] = s;
        }
    best_order_start(p, strong);

    // The window. With T(P) the exact total (sum over varying columns of RSS*, plus sum K) and
    // Tl(P) the literal one, let E bound |Tl - T| for the orderings that matter. The literal
    // winner W has Tl(W) <= Tl(P*) for the exact optimum P*, hence T(W) <= T(P*) + 2E, i.e.
    // F(W) >= F* - 2E for F = sum Sxy^2 / Sxx = na Syy + sum K - T. With |G - F| <= delta,
    // G(W) >= max G - 2E - 2 delta: the window 2E + 2 delta (widened for its own rounding) holds W.
    // E: first with each column's RSS* capped by Syy (valid for all orderings, E0); then only W
    // and P* matter, whose totals are at most Tcap = T(start) + 2 E0, which caps each RSS* again.
    auto total_bound = [&](double tcap) {
        double e = 0.0, sum_ssq = 0.0;
        for (std::int32_t a = 0; a < na; ++a) {
            const double cap = std::min(syy, tcap - sum_k);
            const double er =
                linfit_error_bound(DATA + static_cast<std::size_t>(active[a]) * n, n, cap);
            if (er < 0.0) return -1.0;
            e += er;
            sum_ssq += er;
        }
        // The total is a sequential single-precision sum of nref values starting from 0.
        sum_ssq += std::min(tcap, na * syy + sum_k);
        return e + rounding_gamma(p.nref) * sum_ssq;
    };
    const double e0 = total_bound(na * syy + sum_k);
    if (e0 < 0.0) return p;
    p.sum_k = sum_k;
    p.delta = delta;
    p.total_error = e0;
    const double t_start = na * syy + sum_k - (p.g_start - delta);
    const double e1 = total_bound(t_start + 2.0 * e0);
    if (e1 < 0.0) return p;
    p.window = (2.0 * e1 + 2.0 * delta) * 1.01 + 0x1p-40 * p.sum_syy;
    // The first screen passes W: Gf(W) >= F(W) - delta_f >= F* - 2E - delta_f, and the largest G
    // seen is at most F* + delta.
    p.window_f = (2.0 * e1 + delta + delta_f) * 1.01 + 0x1p-40 * p.sum_syy;
    p.slack = 0x1p-24 * p.sum_syy;
    p.kind = Prepared::search;
    return p;
}

double screen_floor(const BestOrderProblem& p, float total) {
    // Literal total Tl <= total means exact total T <= total + E0, so F = sum Syy + sum K - T >=
    // sum Syy + sum K - total - E0, and G >= F - delta; widened as the window is, and for the
    // rounding of this sum.
    const double t = total;
    return p.sum_syy + p.sum_k - t - (p.total_error + p.delta) * 1.01 -
           0x1p-40 * (p.sum_syy + std::fabs(p.sum_k) + std::fabs(t));
}

bool best_order_settle(const BestOrderProblem& p, float* SSQ_BEST, float& best,
                       std::int32_t* TEST_ORDER) {
    switch (p.kind) {
    case Prepared::search:
        return false;
    case Prepared::none_accepted:
        best = 2147483648.0f;
        return true;
    case Prepared::all_equal: {
        // Every ordering presents the same series to every fit, so the identity (met first)
        // decides, provided its total is accepted at all.
        LiteralBest literal(p.data, p.nref, p.n);
        std::vector<std::int32_t> identity(static_cast<std::size_t>(p.n));
        std::iota(identity.begin(), identity.end(), 0);
        literal.offer(identity.data(), 0);
        literal.write(SSQ_BEST, best, TEST_ORDER);
        return true;
    }
    case Prepared::literal:
        break;
    }
    if (p.n > perm_tj_max_ntest)
        throw std::domain_error(
            "no exact result can be proven for this correlation matrix (a column too close to "
            "constant or out of range) and the reference search handles at most " +
            std::to_string(perm_tj_max_ntest) + " test markers (" + std::to_string(p.n) +
            " given)");
    perm_tj(p.data, p.nref, p.n, SSQ_BEST, best, TEST_ORDER);
    return true;
}

} // namespace varandel
