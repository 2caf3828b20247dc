#include "order_search/best_order_start.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "order_search/plane_sweep.h"

namespace varandel {

namespace {

// Orders the items by their projection on `dir` (ascending, ties by item) into `order`.
void order_by_projection(const BestOrderProblem& p, const std::vector<double>& dir,
                         std::vector<double>& proj, std::vector<std::int32_t>& order) {
    for (std::int32_t i = 0; i < p.n; ++i) {
        double s = 0.0;
        for (std::int32_t a = 0; a < p.na; ++a)
            s += p.v[static_cast<std::size_t>(i) * p.na + a] * dir[a];
        proj[i] = s;
    }
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t i, std::int32_t j) { return proj[i] < proj[j]; });
}

// A good start: from several directions, repeatedly order the items by their projection on the
// current direction (the best ordering for that linear score) and take the ordering's own
// vector sum_w c_w v_P(w) as the next direction, until the ordering repeats.
void iterated_sorting(BestOrderProblem& p) {
    const std::int32_t n = p.n, na = p.na;
    std::vector<double> dir(na), proj(n);
    std::vector<std::int32_t> order(n), previous(n);
    p.start.assign(n, 0);
    std::iota(p.start.begin(), p.start.end(), 0);
    p.g_start = screen_score(p, p.start.data());
    for (std::int32_t first = 0; first <= na; ++first) {
        // Start directions: each column, and the sum of all columns.
        for (std::int32_t a = 0; a < na; ++a) dir[a] = (first == na || a == first) ? 1.0 : 0.0;
        for (std::int32_t iter = 0; iter < 50; ++iter) {
            order_by_projection(p, dir, proj, order);
            if (iter > 0 && order == previous) break;
            previous = order;
            std::fill(dir.begin(), dir.end(), 0.0);
            for (std::int32_t w = 0; w < n; ++w)
                for (std::int32_t a = 0; a < na; ++a)
                    dir[a] +=
                        (w - 0.5 * (n - 1)) * p.v[static_cast<std::size_t>(order[w]) * na + a];
        }
        const double g = screen_score(p, order.data());
        if (g > p.g_start) {
            p.g_start = g;
            p.start = order;
        }
    }
}

// Follows the sorts of the plane sweep with the whole vector r = sum_w c_w v_P(w) and keeps the
// sort with the largest ||r||^2.
struct LargestSort {
    const BestOrderProblem& p;
    std::vector<double> r;
    std::vector<std::int32_t> best;
    const std::int32_t* order = nullptr;
    double best_norm = -1.0;

    const double* v(std::int32_t l) const {
        return p.v.data() + static_cast<std::size_t>(l) * p.na;
    }
    void keep() {
        double s = 0.0;
        for (double x : r) s += x * x;
        if (s > best_norm) {
            best_norm = s;
            best.assign(order, order + p.n);
        }
    }
    void start(const std::int32_t* o, std::int32_t m) {
        order = o;
        std::fill(r.begin(), r.end(), 0.0);
        for (std::int32_t q = 0; q < m; ++q)
            for (std::int32_t a = 0; a < p.na; ++a) r[a] += (q - 0.5 * (m - 1)) * v(o[q])[a];
        keep();
    }
    void swap(std::int32_t a, std::int32_t b) {
        for (std::int32_t k = 0; k < p.na; ++k) r[k] += v(a)[k] - v(b)[k];
        keep();
    }
};

// Exchanges the pair of items whose exchange raises ||r||^2 most, until none does.
void improve_by_exchanges(const BestOrderProblem& p, std::vector<std::int32_t>& order) {
    const std::int32_t n = p.n;
    const auto gram = [&](std::int32_t i, std::int32_t j) {
        return p.gram[static_cast<std::size_t>(i) * n + j];
    };
    std::vector<double> proj(static_cast<std::size_t>(n), 0.0); // <r, v_l>
    for (std::int32_t l = 0; l < n; ++l)
        for (std::int32_t w = 0; w < n; ++w) proj[l] += (w - 0.5 * (n - 1)) * gram(order[w], l);
    double norm = 0.0;
    for (std::int32_t w = 0; w < n; ++w) norm += (w - 0.5 * (n - 1)) * proj[order[w]];
    for (int step = 0; step < 10 * n; ++step) {
        double gain = 1e-12 * (norm + 1.0);
        std::int32_t best_p = -1, best_q = -1;
        for (std::int32_t pp = 0; pp < n; ++pp)
            for (std::int32_t q = pp + 1; q < n; ++q) {
                // Item a at p and b at q change places: r += (q - p) (v_a - v_b).
                const std::int32_t a = order[pp], b = order[q];
                const double d = q - pp;
                const double g2 = gram(a, a) + gram(b, b) - 2.0 * gram(a, b);
                const double delta = 2.0 * d * (proj[a] - proj[b]) + d * d * g2;
                if (delta > gain) {
                    gain = delta;
                    best_p = pp;
                    best_q = q;
                }
            }
        if (best_p < 0) return;
        const std::int32_t a = order[best_p], b = order[best_q];
        const double d = best_q - best_p;
        for (std::int32_t l = 0; l < n; ++l) proj[l] += d * (gram(a, l) - gram(b, l));
        norm += gain;
        std::swap(order[best_p], order[best_q]);
    }
}

} // namespace

void best_order_start(BestOrderProblem& p, bool thorough) {
    iterated_sorting(p);
    if (!thorough) return;
    const std::int32_t n = p.n;
    std::vector<std::int32_t> candidates[2];
    candidates[0] = p.start;
    PlaneSweep sweep(n);
    std::vector<std::int32_t> items(static_cast<std::size_t>(n));
    std::iota(items.begin(), items.end(), 0);
    sweep.set_items(p.plane.data(), items.data(), n);
    LargestSort largest{p, std::vector<double>(static_cast<std::size_t>(p.na)), {}};
    sweep.sweep(-1, -1, largest);
    candidates[1] = largest.best;
    for (std::vector<std::int32_t>& order : candidates) {
        if (static_cast<std::int32_t>(order.size()) != n) continue;
        improve_by_exchanges(p, order);
        const double g = screen_score(p, order.data());
        if (g > p.g_start) {
            p.g_start = g;
            p.start = order;
        }
    }
}

} // namespace varandel
