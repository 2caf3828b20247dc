#include "order_search/plane_sweep.h"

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
                events_.push_back(Event{angle, 0.0, 0.0, a, b});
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

void PlaneSweep::sort_at(double angle, std::vector<std::int32_t>& order, std::int32_t m) const {
    const double c = std::cos(angle), s = std::sin(angle);
    std::sort(order.begin(), order.begin() + m, [&](std::int32_t p, std::int32_t q) {
        const double kp = c * x(p) + s * y(p), kq = c * x(q) + s * y(q);
        return kp != kq ? kp < kq : p < q;
    });
}

} // namespace varandel
