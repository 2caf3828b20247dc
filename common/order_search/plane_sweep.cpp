#include "order_search/plane_sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varandel {

PlaneSweep::PlaneSweep(std::int32_t capacity)
    : items_(static_cast<std::size_t>(capacity)), order_(static_cast<std::size_t>(capacity)),
      pos_(static_cast<std::size_t>(capacity)) {
    events_.reserve(static_cast<std::size_t>(capacity) * capacity);
}

void PlaneSweep::set_items(const double* xy, const std::int32_t* items, std::int32_t k) {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    xy_ = xy;
    k_ = k;
    std::copy(items, items + k, items_.begin());
    events_.clear();
    for (std::int32_t e = 0; e < k; ++e)
        for (std::int32_t f = e + 1; f < k; ++f) {
            const std::int32_t a = items[e], b = items[f];
            const double gx = x(a) - x(b), gy = y(a) - y(b);
            if (gx == 0.0 && gy == 0.0) continue; // equal points never need to change places
            const double t = std::atan2(gy, gx);
            for (double angle : {t + 0.5 * std::numbers::pi, t - 0.5 * std::numbers::pi}) {
                if (angle < 0.0) angle += two_pi;
                if (angle >= two_pi) angle -= two_pi;
                events_.push_back(Event{angle, 0.0, 0.0, 0.0, a, b});
            }
        }
    std::sort(events_.begin(), events_.end(),
              [](const Event& p, const Event& q) { return p.angle < q.angle; });
    const auto count = static_cast<std::int32_t>(events_.size());
    if (count == 0) {
        start_angle_ = 0.0;
        return;
    }
    // Start in the middle of the widest gap between events, and treat events closer than
    // group_gap as one: they are decided together with the direction halfway to the next group,
    // well inside the cell that follows them. (Cells narrower than that are passed over; their
    // vertices lie within rounding of their neighbours', far inside the searches' allowance.)
    constexpr double group_gap = 1e-10;
    std::int32_t widest = count - 1;
    double widest_gap = events_[0].angle + two_pi - events_[count - 1].angle;
    for (std::int32_t e = 0; e + 1 < count; ++e)
        if (events_[e + 1].angle - events_[e].angle > widest_gap) {
            widest_gap = events_[e + 1].angle - events_[e].angle;
            widest = e;
        }
    start_angle_ = events_[widest].angle + 0.5 * widest_gap;
    std::rotate(events_.begin(), events_.begin() + (widest + 1) % count, events_.end());
    const auto gap_after = [&](std::int32_t e) { // from event e to the next (0 at equal angles)
        if (e == count - 1) return widest_gap;
        const double d = events_[e + 1].angle - events_[e].angle;
        return d >= 0.0 ? d : d + two_pi; // negative only where the turn passes angle 0
    };
    for (Event& ev : events_) {
        ev.turn = std::fmod(ev.angle - start_angle_, two_pi);
        if (ev.turn < 0.0) ev.turn += two_pi;
    }
    for (std::int32_t first = 0; first < count;) {
        std::int32_t last = first;
        while (last + 1 < count && gap_after(last) <= group_gap) ++last;
        const double after = events_[last].angle + 0.5 * gap_after(last);
        for (std::int32_t e = first; e <= last; ++e) {
            events_[e].cos_after = std::cos(after);
            events_[e].sin_after = std::sin(after);
        }
        first = last + 1;
    }
}

void PlaneSweep::set_subset(const PlaneSweep& all, std::uint64_t subset, const std::int32_t* items,
                            std::int32_t k) {
    xy_ = all.xy_;
    k_ = k;
    start_angle_ = all.start_angle_;
    std::copy(items, items + k, items_.begin());
    events_.clear();
    for (const Event& ev : all.events_)
        if (((subset >> ev.a) & 1u) != 0 && ((subset >> ev.b) & 1u) != 0) events_.push_back(ev);
}

void PlaneSweep::sort_at(double angle, std::vector<std::int32_t>& order, std::int32_t m) const {
    const double c = std::cos(angle), s = std::sin(angle);
    std::sort(order.begin(), order.begin() + m, [&](std::int32_t p, std::int32_t q) {
        const double kp = c * x(p) + s * y(p), kq = c * x(q) + s * y(q);
        return kp != kq ? kp < kq : p < q;
    });
}

double plane_reach(const double* xy, const std::int32_t* items, std::int32_t k, std::int32_t m) {
    if (k < 1) return 0.0;
    double mx = 0.0, my = 0.0;
    for (std::int32_t e = 0; e < k; ++e) {
        mx += xy[2 * static_cast<std::size_t>(items[e])];
        my += xy[2 * static_cast<std::size_t>(items[e]) + 1];
    }
    mx /= k;
    my /= k;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (std::int32_t e = 0; e < k; ++e) {
        const double dx = xy[2 * static_cast<std::size_t>(items[e])] - mx;
        const double dy = xy[2 * static_cast<std::size_t>(items[e]) + 1] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double lambda =
        0.5 * (sxx + syy) + std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
    const double cc2 = m * (static_cast<double>(m) * m - 1.0) / 12.0;
    return std::sqrt(cc2 * lambda) * (1.0 + 0x1p-20); // widened for the rounding above
}

double plane_largest_norm_bound(PlaneSweep& sweep, std::int32_t skip_a, std::int32_t skip_b,
                                const double* xy, double sx, double sy, double reach, double need) {
    PlaneLargestNorm plane{xy, sx, sy};
    const double ns = std::sqrt(sx * sx + sy * sy);
    if (!(need > 0.0 && ns > 0.0)) {
        sweep.sweep(skip_a, skip_b, plane);
        return plane.best;
    }
    const double most = ns + reach;
    if (most * most < need) return most * most;
    const double cos_half = (std::sqrt(need) - reach) / ns;
    // Widened a little, so that the rounding of acos cannot narrow the arc; the edge's value
    // below is computed from the widened half-width.
    const double half = cos_half <= -1.0 ? 4.0 : std::acos(cos_half) + 1e-6;
    sweep.sweep_arc(skip_a, skip_b, std::atan2(sy, sx), half, plane);
    if (half >= std::numbers::pi) return plane.best;
    const double edge = std::max(0.0, ns * std::cos(half) + reach);
    return std::max(plane.best, edge * edge);
}

} // namespace varandel
