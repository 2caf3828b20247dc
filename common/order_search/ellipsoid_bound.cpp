#include "order_search/ellipsoid_bound.h"

#include <algorithm>
#include <cmath>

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

void diagonal_dominance(const double* m, std::int32_t d, double* q) {
    for (std::int32_t k = 0; k < d; ++k) {
        double s = m[static_cast<std::size_t>(k) * d + k];
        for (std::int32_t l = 0; l < d; ++l)
            if (l != k) s += std::fabs(m[static_cast<std::size_t>(k) * d + l]);
        q[k] = s;
    }
}

namespace {

// The gain for the offset scale * s (t: s's coordinates), scale2 = scale^2.
double scaled_gain(const double* t, const double* q, std::int32_t d, double scale2) {
    double qmax = 0.0, bb = 0.0;
    for (std::int32_t k = 0; k < d; ++k) {
        const double qk = std::max(q[k], 0.0);
        qmax = std::max(qmax, qk);
        bb += qk * t[k] * t[k] * scale2;
    }
    if (qmax == 0.0) return 0.0; // the ellipsoid is the point 0
    // mu stays a little above the largest q, so that every mu - q_k keeps a relative error below
    // 2^-32 and each term of g below with it; the widening at the end covers that.
    const double floor = qmax * (1.0 + 0x1p-20);
    const auto g = [&](double mu, double& s1, double& s2) {
        double value = mu;
        s1 = s2 = 0.0;
        for (std::int32_t k = 0; k < d; ++k) {
            const double qk = std::max(q[k], 0.0);
            const double r = 1.0 / (mu - qk);
            const double b2 = qk * t[k] * t[k] * scale2;
            value += b2 * r;
            s1 += b2 * r * r;
            s2 += b2 * r * r * r;
        }
        return value;
    };
    // From mu = qmax + sqrt(bb), where the derivative of g is not negative, Newton's method on
    // 1 / sqrt(S(mu)) = 1 (S = sum b_k^2 / (mu - q_k)^2, zero at g's minimum) approaches the
    // minimum; every iterate's g is an upper bound, so the smallest is kept.
    double mu = std::max(floor, qmax + std::sqrt(bb));
    double best = INFINITY;
    for (int iteration = 0; iteration < 12; ++iteration) {
        double s1 = 0.0, s2 = 0.0;
        best = std::min(best, g(mu, s1, s2));
        if (!(s1 > 0.0)) break;
        const double f = 1.0 / std::sqrt(s1);
        const double slope = s2 / (s1 * std::sqrt(s1));
        double next = mu + (1.0 - f) / slope;
        if (!(next > floor)) next = floor + 0.5 * (mu - floor);
        if (!(std::fabs(next - mu) > 0x1p-40 * mu)) break;
        mu = next;
    }
    return best * (1.0 + 0x1p-30);
}

} // namespace

double ellipsoid_gain(const double* t, const double* q, std::int32_t d) {
    return scaled_gain(t, q, d, 1.0);
}

double ellipsoid_gain_along(const double* t, const double* q, std::int32_t d, double lin,
                            double enough) {
    double best = ellipsoid_gain(t, q, d);
    if (best < enough) return best;
    const auto at = [&](double nu) {
        const double value = 2.0 * nu * lin + scaled_gain(t, q, d, (1.0 - nu) * (1.0 - nu));
        best = std::min(best, value);
        return value;
    };
    // The bound is convex in nu (the gain is a largest of functions linear in the offset), so a
    // few golden-section steps come close to its minimum; every step's value is a bound.
    constexpr double ratio = 0.6180339887498949;
    double low = 0.0, high = 1.0;
    double x1 = high - ratio, x2 = low + ratio;
    double f1 = at(x1), f2 = at(x2);
    for (int step = 0; step < 4 && !(best < enough); ++step) {
        if (f1 < f2) {
            high = x2;
            x2 = x1;
            f2 = f1;
            x1 = high - ratio * (high - low);
            f1 = at(x1);
        } else {
            low = x1;
            x1 = x2;
            f1 = f2;
            x2 = low + ratio * (high - low);
            f2 = at(x2);
        }
    }
    return best;
}

} // namespace varandel
