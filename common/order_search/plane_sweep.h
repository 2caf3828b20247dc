// Every ordering that sorts a set of points in the plane by their projection on some direction.
//
// With coefficients c_q = q - (m - 1) / 2 for the positions q = 0..m-1, the vector
// r(P) = sum_q c_q x_P(q) ranges, over all orderings P of m points x, over a polytope whose
// vertices are the sorts by projection on a direction theta (the rearrangement inequality makes
// the sort the maximiser of theta . r). A convex function of r, such as a squared norm, is
// therefore largest at one of these sorts. As theta turns once around the circle the sort
// changes only where theta is perpendicular to x_a - x_b for some pair, and there a and b are
// neighbours that change places; so one turn visits every vertex in at most m (m - 1) steps of one
// neighbour swap each.
//
// The events (pair angles) are prepared once for a set of items; a sweep may then leave out up to
// two of them, which is how a branch-and-bound node scores all its children.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace varandel {

class PlaneSweep {
  public:
    // capacity: the largest item number + 1.
    explicit PlaneSweep(std::int32_t capacity);

    // The items (k of them) and their points: item l at (xy[2 l], xy[2 l + 1]).
    void set_items(const double* xy, const std::int32_t* items, std::int32_t k);

    // One turn over the items other than skip_a and skip_b (-1: none). visit.start(order, m)
    // receives the first sort (items by position); visit.swap(a, b) each neighbour swap, item a
    // moving one position right and b one left (r gains x_a - x_b).
    template <class Visitor> void sweep(std::int32_t skip_a, std::int32_t skip_b, Visitor& visit) {
        std::int32_t m = 0;
        for (std::int32_t e = 0; e < k_; ++e)
            if (items_[e] != skip_a && items_[e] != skip_b) order_[m++] = items_[e];
        if (m == 0) return;
        sort_at(start_angle_, order_, m);
        for (std::int32_t q = 0; q < m; ++q) pos_[order_[q]] = q;
        visit.start(order_.data(), m);
        for (const Event& ev : events_) {
            if (ev.a == skip_a || ev.a == skip_b || ev.b == skip_a || ev.b == skip_b) continue;
            // After this event (at the angle `after`), a sorts before b exactly when
            // theta . (x_a - x_b) < 0.
            const double d =
                ev.cos_after * (x(ev.a) - x(ev.b)) + ev.sin_after * (y(ev.a) - y(ev.b));
            const std::int32_t pa = pos_[ev.a], pb = pos_[ev.b];
            const bool wrong = (d < 0.0) ? pa > pb : (d > 0.0 ? pa < pb : false);
            if (!wrong) continue;
            if (pa - pb == 1 || pb - pa == 1) {
                swap_at(std::min(pa, pb), visit);
            } else {
                // Several pairs change at (nearly) one angle: restore the sort at `after` by
                // neighbour swaps, each a step between orderings that the visitor sees.
                for (std::int32_t q = 1; q < m; ++q)
                    for (std::int32_t t = q; t > 0 && key(ev, order_[t]) < key(ev, order_[t - 1]);
                         --t)
                        swap_at(t - 1, visit);
            }
        }
    }

  private:
    struct Event {
        double angle, cos_after, sin_after;
        std::int32_t a, b;
    };

    double x(std::int32_t l) const { return xy_[2 * static_cast<std::size_t>(l)]; }
    double y(std::int32_t l) const { return xy_[2 * static_cast<std::size_t>(l) + 1]; }
    double key(const Event& ev, std::int32_t l) const {
        return ev.cos_after * x(l) + ev.sin_after * y(l);
    }

    template <class Visitor> void swap_at(std::int32_t q, Visitor& visit) {
        const std::int32_t a = order_[q], b = order_[q + 1];
        order_[q] = b;
        order_[q + 1] = a;
        pos_[a] = q + 1;
        pos_[b] = q;
        visit.swap(a, b);
    }

    void sort_at(double angle, std::vector<std::int32_t>& order, std::int32_t m) const;

    const double* xy_ = nullptr;
    std::int32_t k_ = 0;
    double start_angle_ = 0.0;
    std::vector<std::int32_t> items_, order_, pos_;
    std::vector<Event> events_;
};

// A visitor that keeps the largest ||s + r||^2 over the sorts, for a fixed offset s.
struct PlaneLargestNorm {
    const double* xy;
    double sx, sy, rx = 0.0, ry = 0.0, best = 0.0;
    void keep() {
        const double x = sx + rx, y = sy + ry;
        best = std::max(best, x * x + y * y);
    }
    void start(const std::int32_t* order, std::int32_t m) {
        rx = ry = 0.0;
        for (std::int32_t q = 0; q < m; ++q) {
            rx += (q - 0.5 * (m - 1)) * xy[2 * order[q]];
            ry += (q - 0.5 * (m - 1)) * xy[2 * order[q] + 1];
        }
        keep();
    }
    void swap(std::int32_t a, std::int32_t b) {
        rx += xy[2 * a] - xy[2 * b];
        ry += xy[2 * a + 1] - xy[2 * b + 1];
        keep();
    }
};

} // namespace varandel
