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
#include <numbers>
#include <vector>

namespace varandel {

class PlaneSweep {
  public:
    // capacity: the largest item number + 1.
    explicit PlaneSweep(std::int32_t capacity);

    // The items (k of them) and their points: item l at (xy[2 l], xy[2 l + 1]).
    void set_items(const double* xy, const std::int32_t* items, std::int32_t k);

    // The same for a subset of all's items (the items of bit mask `subset`, k of them), from all's
    // events: no angles or sorting again. The cells of a subset are unions of all's cells, so
    // all's start and the directions it decides each group of events with serve the subset too.
    void set_subset(const PlaneSweep& all, std::uint64_t subset, const std::int32_t* items,
                    std::int32_t k);

    // One turn over the items other than skip_a and skip_b (-1: none). visit.start(order, m)
    // receives the first sort (items by position); visit.swap(a, b) each neighbour swap, item a
    // moving one position right and b one left (r gains x_a - x_b).
    template <class Visitor> void sweep(std::int32_t skip_a, std::int32_t skip_b, Visitor& visit) {
        const std::int32_t m = begin(skip_a, skip_b, start_angle_, visit);
        if (m == 0) return;
        for (const Event& ev : events_) step(ev, skip_a, skip_b, m, visit);
    }

    // The same over the directions within `half` of the angle `centre` only: the sorts of the
    // cells that meet that arc (all of them from half >= pi on).
    template <class Visitor>
    void sweep_arc(std::int32_t skip_a, std::int32_t skip_b, double centre, double half,
                   Visitor& visit) {
        constexpr double two_pi = 2.0 * std::numbers::pi;
        if (!(half < std::numbers::pi) || events_.empty()) {
            sweep(skip_a, skip_b, visit);
            return;
        }
        double from = std::fmod(centre - half - start_angle_, two_pi);
        if (from < 0.0) from += two_pi;
        const std::int32_t m = begin(skip_a, skip_b, start_angle_ + from, visit);
        if (m == 0) return;
        const auto count = static_cast<std::int32_t>(events_.size());
        // The events' angles, measured from start_angle_, ascend through the list.
        std::int32_t e = static_cast<std::int32_t>(
            std::upper_bound(events_.begin(), events_.end(), from,
                             [](double a, const Event& ev) { return a < ev.turn; }) -
            events_.begin());
        const double to = from + 2.0 * half;
        for (double turn = 0.0;; ++e) {
            if (e == count) {
                e = 0;
                turn = two_pi;
            }
            if (events_[e].turn + turn > to) return;
            step(events_[e], skip_a, skip_b, m, visit);
        }
    }

  private:
    struct Event {
        double angle, cos_after, sin_after;
        double turn; // the angle measured from the start, ascending through the list
        std::int32_t a, b;
    };

    // The first sort, at `angle`, of the items other than skip_a and skip_b; returns their count.
    template <class Visitor>
    std::int32_t begin(std::int32_t skip_a, std::int32_t skip_b, double angle, Visitor& visit) {
        std::int32_t m = 0;
        for (std::int32_t e = 0; e < k_; ++e)
            if (items_[e] != skip_a && items_[e] != skip_b) order_[m++] = items_[e];
        if (m == 0) return 0;
        sort_at(angle, order_, m);
        for (std::int32_t q = 0; q < m; ++q) pos_[order_[q]] = q;
        visit.start(order_.data(), m);
        return m;
    }

    template <class Visitor>
    void step(const Event& ev, std::int32_t skip_a, std::int32_t skip_b, std::int32_t m,
              Visitor& visit) {
        if (ev.a == skip_a || ev.a == skip_b || ev.b == skip_a || ev.b == skip_b) return;
        // After this event (at the angle `after`), a sorts before b exactly when
        // theta . (x_a - x_b) < 0.
        const double d = ev.cos_after * (x(ev.a) - x(ev.b)) + ev.sin_after * (y(ev.a) - y(ev.b));
        const std::int32_t pa = pos_[ev.a], pb = pos_[ev.b];
        const bool wrong = (d < 0.0) ? pa > pb : (d > 0.0 ? pa < pb : false);
        if (!wrong) return;
        if (pa - pb == 1 || pb - pa == 1) {
            swap_at(std::min(pa, pb), visit);
        } else {
            // Several pairs change at (nearly) one angle: restore the sort at `after` by
            // neighbour swaps, each a step between orderings that the visitor sees.
            for (std::int32_t q = 1; q < m; ++q)
                for (std::int32_t t = q; t > 0 && key(ev, order_[t]) < key(ev, order_[t - 1]); --t)
                    swap_at(t - 1, visit);
        }
    }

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

// The farthest that sum_q c_q x_P(q), over the orderings P of any m of the k items, reaches along
// any unit direction: sqrt(sum c_q^2 * the larger eigenvalue of the items' scatter), by
// Cauchy-Schwarz (the c sum to zero, so the items' centroid may be subtracted). Never below the
// exact value.
double plane_reach(const double* xy, const std::int32_t* items, std::int32_t k, std::int32_t m);

// The largest ||s + r||^2 over the sweep's sorts without skip_a and skip_b, or a bound on it
// below `need` where it is below need. `reach` bounds theta . r (plane_reach). The best sort lies
// along the direction of s + r itself, where theta . (s + r) <= theta . s + reach; so only
// directions close enough to s's to reach need are swept, and the rest are bounded by the arc's
// edge.
double plane_largest_norm_bound(PlaneSweep& sweep, std::int32_t skip_a, std::int32_t skip_b,
                                const double* xy, double sx, double sy, double reach, double need);

} // namespace varandel
