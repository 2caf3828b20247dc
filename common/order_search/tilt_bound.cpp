#include "order_search/tilt_bound.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace varandel {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Rounding: the items' values are of order 1 and the sums of a few hundred of them; a pair's gap
// is widened by far more than their rounding, and so is each cell's value (relative and absolute).
constexpr double gap_allowance = 0x1p-30;
constexpr double value_widening = 0x1p-30;

// The largest of alpha cos t + beta sin t = (alpha + beta r) / sqrt(1 + r^2) over r = tan t in
// [r1, r2] (r2 may be infinite: t = pi / 2). Its peak over a half turn lies at r = beta / alpha
// where alpha > 0; elsewhere it is monotone there.
double segment_max(double alpha, double beta, double r1, double r2) {
    if (alpha > 0.0 && beta >= r1 * alpha && beta <= r2 * alpha) return std::hypot(alpha, beta);
    const auto at = [&](double r) {
        return std::isinf(r) ? beta : (alpha + beta * r) / std::sqrt(1.0 + r * r);
    };
    return std::max(at(r1), at(r2));
}

// A number in [0, 4) that grows with the angle of (x, y) from the first axis, a quarter turn
// per unit: it orders directions without an arc tangent. Within a quarter it grows at 1/2 to 1
// per radian, so a difference below 1 is an angle below 2 radians.
double turn_key(double x, double y) {
    if (y >= 0.0) return x >= 0.0 ? (x + y > 0.0 ? y / (x + y) : 0.0) : 1.0 - x / (y - x);
    return x < 0.0 ? 2.0 - y / (-x - y) : 3.0 + x / (x - y);
}

// A direction strictly between unit directions a and b (counterclockwise from a, their turn_keys
// `apart`), not normalised: the sum where the angle is surely below 3 radians, else by angles.
void middle(double ax, double ay, double bx, double by, double apart, double& c, double& s) {
    if (apart < 1.5) {
        c = ax + bx;
        s = ay + by;
        return;
    }
    double turn = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    if (turn <= 0.0) turn += two_pi; // a and b alike: the whole turn
    const double angle = std::atan2(ay, ax) + 0.5 * turn;
    c = std::cos(angle);
    s = std::sin(angle);
}

} // namespace

TiltBound::TiltBound(const double* v, std::int32_t n, std::int32_t na)
    : v_(v), n_(n), na_(na), all_px_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
      all_py_(all_px_.size()), all_pn2_(all_px_.size()), all_d_(all_px_.size()),
      order_(static_cast<std::size_t>(n)), pos_(order_.size()), x_(static_cast<std::size_t>(na)),
      keys_(2 * order_.size()), sid_(order_.size()), sx_(order_.size()), sy_(order_.size()),
      slot_dx_(order_.size()), slot_dy_(order_.size()), slot_n2_(order_.size()),
      index_(order_.size()), local_(order_.size()) {
    events_.reserve(all_px_.size());
    active_.resize(all_px_.size());
    sorted_.resize(all_px_.size());
    span_.resize(all_px_.size());
}

// All items' pairs and events, once, when a child first needs them (many searches never do).
void TiltBound::prepare_all() {
    const double* const v = v_;
    const std::int32_t n = n_, na = na_;
    for (std::int32_t e = 0; e < n; ++e) {
        const double* ve = v + static_cast<std::size_t>(e) * na;
        for (std::int32_t f = e + 1; f < n; ++f) {
            const double* vf = v + static_cast<std::size_t>(f) * na;
            const std::size_t p = static_cast<std::size_t>(e) * n + f;
            all_px_[p] = vf[0] - ve[0];
            all_py_[p] = vf[1] - ve[1];
            all_pn2_[p] = all_px_[p] * all_px_[p] + all_py_[p] * all_py_[p];
            double dd = 0.0;
            for (std::int32_t a = 2; a < na; ++a) dd += (vf[a] - ve[a]) * (vf[a] - ve[a]);
            all_d_[p] = std::sqrt(dd) * (1.0 + value_widening);
            all_pn2_[static_cast<std::size_t>(f) * n + e] = all_pn2_[p];
            all_d_[static_cast<std::size_t>(f) * n + e] = all_d_[p];
            if (all_px_[p] == 0.0 && all_py_[p] == 0.0) continue; // never change places
            const double size = std::sqrt(all_pn2_[p]);
            const double ux = -all_py_[p] / size, uy = all_px_[p] / size;
            for (double sign : {1.0, -1.0})
                all_events_.push_back(
                    Event{turn_key(sign * ux, sign * uy), sign * ux, sign * uy, e, f});
        }
    }
    std::sort(all_events_.begin(), all_events_.end(),
              [](const Event& p, const Event& q) { return p.at < q.at; });
}

void TiltBound::sort_at(double c, double s) {
    for (std::int32_t e = 0; e < m_; ++e) order_[e] = e;
    const auto key = [&](std::int32_t e) {
        const double* ve = v_ + static_cast<std::size_t>(index_[e]) * na_;
        return c * ve[0] + s * ve[1];
    };
    std::sort(order_.begin(), order_.begin() + m_, [&](std::int32_t e, std::int32_t f) {
        const double ke = key(e), kf = key(f);
        return ke != kf ? ke < kf : e < f;
    });
    for (std::int32_t q = 0; q < m_; ++q) {
        pos_[order_[q]] = q;
        set_place(q);
    }
    for (std::int32_t q = 0; q + 1 < m_; ++q) set_slot(q);
}

void TiltBound::set_place(std::int32_t q) {
    sid_[q] = index_[order_[q]];
    const double* vq = v_ + static_cast<std::size_t>(sid_[q]) * na_;
    sx_[q] = vq[0];
    sy_[q] = vq[1];
}

// The neighbours at q and q + 1: the later's plane coordinates less the earlier's.
void TiltBound::set_slot(std::int32_t q) {
    slot_dx_[q] = sx_[q + 1] - sx_[q];
    slot_dy_[q] = sy_[q + 1] - sy_[q];
    slot_n2_[q] = all_pn2_[static_cast<std::size_t>(sid_[q]) * n_ + sid_[q + 1]];
}

// Measured on from the start's own key, past 4 where it wraps round.
double TiltBound::turn_from_start(double x, double y) const {
    const double key = turn_key(x, y);
    return (key < start_key_ ? key + 4.0 : key) - start_key_;
}

void TiltBound::set_sum(const double* s) {
    std::copy(s, s + na_, x_.begin());
    for (std::int32_t q = 0; q < m_; ++q) {
        const double cq = q - 0.5 * (m_ - 1);
        const double* vq = v_ + static_cast<std::size_t>(index_[order_[q]]) * na_;
        for (std::int32_t a = 0; a < na_; ++a) x_[a] += cq * vq[a];
    }
}

bool TiltBound::may_reach(const std::int32_t* items, std::int32_t m, const double* s, double plane,
                          double rest, double reach, double need) {
    if (m < 2 || !(need > 0.0)) return true;
    if (!prepared_) {
        prepare_all();
        prepared_ = true;
    }
    const double* const v = v_;
    m_ = m;
    widest_ = 0.0;
    farthest_ = 0.0;
    std::copy(items, items + m, index_.begin());
    std::uint64_t members = 0;
    for (std::int32_t e = 0; e < m; ++e) {
        local_[items[e]] = e;
        members |= std::uint64_t{1} << items[e];
    }
    // Its largest pair distances, in the plane and in the further axes.
    for (std::int32_t e = 0; e < m; ++e)
        for (std::int32_t f = e + 1; f < m; ++f) {
            const std::size_t p = pair_at(e, f);
            widest_ = std::max(widest_, all_pn2_[p]);
            farthest_ = std::max(farthest_, all_d_[p]);
        }
    widest_ = std::sqrt(widest_) * (1.0 + value_widening);
    // The arc of plane directions a where a . x_P may reach sqrt(need - rest): a . x_P is at most
    // a . s_P + reach (see plane_largest_norm_bound); outside it, every completion scores below
    // (need - rest) + rest.
    double start = 0.0, width = two_pi;
    const double ns = std::hypot(s[0], s[1]);
    if (need - rest > 0.0 && ns > 0.0) {
        const double root = std::sqrt(need - rest);
        if (ns + reach < root * (1.0 - value_widening)) return false;
        const double cos_half = (root - reach) / ns;
        const double half = cos_half <= -1.0 ? std::numbers::pi : std::acos(cos_half) + 1e-6;
        if (half < std::numbers::pi) {
            start = std::atan2(s[1], s[0]) - half;
            width = 2.0 * half;
        }
    }
    // Along u, every completion reaches at most cos t sqrt(plane) + sin t sqrt(rest), the parts
    // apart: only the tilts t where that reaches sqrt(need) are bounded more closely.
    {
        const double plane_root = std::sqrt(std::max(plane, 0.0));
        const double rest_root = std::sqrt(std::max(rest, 0.0));
        rest_root_ = rest_root;
        const double cap = std::hypot(plane_root, rest_root) * (1.0 + value_widening);
        const double root_need = std::sqrt(need);
        if (cap < root_need) return false;
        const double centre = std::atan2(rest_root, plane_root);
        const double half = std::acos(std::min(1.0, root_need / cap)) + 1e-9;
        t_lo_ = std::max(0.0, centre - half);
        t_hi_ = std::min(0.5 * std::numbers::pi, centre + half);
        tan_hi_ = t_hi_ < 0.5 * std::numbers::pi ? std::tan(t_hi_) : INFINITY;
    }
    // The child's events within the arc, from all items' (ordered by turn_key, a cheap stand-in
    // for the angle), measured from the arc's start.
    start_c_ = std::cos(start);
    start_s_ = std::sin(start);
    start_key_ = turn_key(start_c_, start_s_);
    const bool whole = width >= two_pi;
    const double end_c = whole ? start_c_ : std::cos(start + width),
                 end_s = whole ? start_s_ : std::sin(start + width);
    const double end_key = whole ? 4.0 : turn_from_start(end_c, end_s);
    events_.clear();
    {
        const auto all_count = static_cast<std::int32_t>(all_events_.size());
        const auto first = static_cast<std::int32_t>(
            std::lower_bound(all_events_.begin(), all_events_.end(), start_key_,
                             [](const Event& ev, double key) { return ev.at < key; }) -
            all_events_.begin());
        for (std::int32_t k = 0; k < all_count; ++k) {
            const std::int32_t at = first + k < all_count ? first + k : first + k - all_count;
            const Event& ev = all_events_[static_cast<std::size_t>(at)];
            const double key = (first + k < all_count ? ev.at : ev.at + 4.0) - start_key_;
            if (key > end_key) break;
            if (((members >> ev.e) & (members >> ev.f) & 1u) == 0) continue;
            events_.push_back(Event{key, ev.ux, ev.uy, local_[ev.e], local_[ev.f]});
        }
    }
    const auto count = static_cast<std::int32_t>(events_.size());
    // The cells between events, each with the sort at its middle; events at one angle are
    // applied together.
    std::int32_t next = 0;
    double c = 0.0, sn = 0.0;
    if (count > 0)
        middle(start_c_, start_s_, events_[0].ux, events_[0].uy, events_[0].at, c, sn);
    else
        middle(start_c_, start_s_, end_c, end_s, end_key, c, sn);
    sort_at(c, sn);
    set_sum(s);
    Ends ends{start_c_, start_s_, 0.0, 0.0, 0.0, 0.0};
    for (;;) {
        ends.to = next < count ? events_[next].at : end_key;
        ends.chi = next < count ? events_[next].ux : end_c;
        ends.shi = next < count ? events_[next].uy : end_s;
        if ((ends.to > ends.from || next == count) && cell_may_reach(ends, need)) return true;
        ends.clo = ends.chi;
        ends.slo = ends.shi;
        ends.from = ends.to;
        if (next == count) return false;
        std::int32_t last = next;
        // Events this close apart are one: the sort is taken again halfway to the next.
        while (last < count && events_[last].at <= ends.to + 1e-12) ++last;
        if (last < count)
            middle(ends.clo, ends.slo, events_[last].ux, events_[last].uy,
                   events_[last].at - ends.to, c, sn);
        else
            middle(ends.clo, ends.slo, end_c, end_s, end_key - ends.to, c, sn);
        bool resort = false;
        for (std::int32_t k = next; k < last && !resort; ++k) {
            const Event& ev = events_[k];
            const std::size_t p = pair_at(ev.e, ev.f);
            const double along = c * all_px_[p] + sn * all_py_[p]; // > 0: e before f
            const std::int32_t pe = pos_[ev.e], pf = pos_[ev.f];
            if ((along > 0.0 && pe < pf) || (along < 0.0 && pe > pf) || along == 0.0) continue;
            if (pe - pf == 1 || pf - pe == 1) {
                const std::int32_t q = std::min(pe, pf);
                const std::int32_t lo = order_[q], hi = order_[q + 1];
                order_[q] = hi;
                order_[q + 1] = lo;
                pos_[hi] = q;
                pos_[lo] = q + 1;
                std::swap(sid_[q], sid_[q + 1]);
                std::swap(sx_[q], sx_[q + 1]);
                std::swap(sy_[q], sy_[q + 1]);
                for (std::int32_t r = std::max(q - 1, 0); r <= std::min(q + 1, m - 2); ++r)
                    set_slot(r);
                // lo moves one position right, hi one left.
                const double* vlo = v + static_cast<std::size_t>(index_[lo]) * na_;
                const double* vhi = v + static_cast<std::size_t>(index_[hi]) * na_;
                for (std::int32_t a = 0; a < na_; ++a) x_[a] += vlo[a] - vhi[a];
            } else {
                resort = true;
            }
        }
        if (resort) {
            sort_at(c, sn);
            set_sum(s);
        }
        next = last;
    }
}

// Whether a direction u = cos t a + sin t b with a in the cell between the ends and t in
// [0, pi/2] may give the child's orderings u . x >= sqrt(need).
bool TiltBound::cell_may_reach(const Ends& ends, double need) {
    work_ += m_;
    const double clo = ends.clo, slo = ends.slo, chi = ends.chi, shi = ends.shi;
    // Over a narrow cell (under a radian) a pair's gap, not below a small negative tolerance at
    // either end, stays above it inside; the few wide cells (few events) take the pairs the
    // careful way.
    const bool narrow = ends.to - ends.from < 1.0 && clo * shi - slo * chi >= 0.0 &&
                        clo * chi + slo * shi > 0.5403023058681398; // cos 1
    // The sort's largest a . x_P over the cell: its own direction where that lies in the cell
    // (less than half a turn wide: between the ends by the signs of two cross products).
    bool own_inside;
    if (narrow) {
        own_inside = clo * x_[1] - slo * x_[0] >= 0.0 && x_[0] * shi - x_[1] * chi >= 0.0;
    } else {
        const double own = turn_from_start(x_[0], x_[1]);
        own_inside = own >= ends.from && own <= ends.to;
    }
    const double a_best = own_inside
                              ? std::hypot(x_[0], x_[1])
                              : std::max(clo * x_[0] + slo * x_[1], chi * x_[0] + shi * x_[1]);
    double qq = 0.0;
    for (std::int32_t a = 2; a < na_; ++a) qq += x_[a] * x_[a];
    const double q = std::sqrt(qq);
    const double root_need = std::sqrt(need);
    // Where the sort's neighbours are in order at both ends, it is the sort all over the cell,
    // and A bounds the plane's part of every ordering there (up to near ties within the
    // tolerance): the tilts bounded, and the cell itself, narrow to those where
    // cos t A + sin t sqrt(rest) may reach.
    double t_lo = t_lo_, t_hi = t_hi_, tan_hi = tan_hi_;
    bool sorted = narrow;
    if (sorted) {
        // Not below -2^-30 |d| at either end; every slot is met, so the loop has no branch.
        bool out = false;
        for (std::int32_t q = 0; q + 1 < m_; ++q) {
            const double dx = slot_dx_[q], dy = slot_dy_[q];
            const double at_lo = clo * dx + slo * dy, at_hi = chi * dx + shi * dy;
            const double tol2 = 0x1p-60 * slot_n2_[q];
            out |=
                !(at_lo >= 0.0 || at_lo * at_lo <= tol2) | !(at_hi >= 0.0 || at_hi * at_hi <= tol2);
        }
        sorted = !out;
    }
    if (sorted) {
        // Each pair that the sort has the other way is less than m tolerances apart.
        const double a_cap =
            a_best + static_cast<double>(m_) * m_ * m_ * 0x1p-30 * widest_ + gap_allowance;
        const double cap = std::hypot(a_cap, rest_root_) * (1.0 + value_widening);
        if (cap < root_need) return false;
        const double centre = std::atan2(rest_root_, a_cap);
        const double half = std::acos(std::min(1.0, root_need / cap)) + 1e-9;
        t_lo = std::max(t_lo, centre - half);
        t_hi = std::min(t_hi, centre + half);
        tan_hi = t_hi < 0.5 * std::numbers::pi ? std::tan(t_hi) : INFINITY;
    }
    // The pairs that may add at a tilt up to t_hi: d sin t - g cos t > 0 from tan t = g / d on
    // (from t = 0 where g <= 0), g the pair's smallest gap over the cell in the sort's order.
    // They are first counted at their largest (d sin t, and - g cos t where g < 0) as they are
    // met: most cells that fall, fall there, without the pairs sorted.
    Active* const active = active_.data();
    std::int32_t count = 0;
    double alpha = a_best, beta = q;
    const auto add_pair = [&](double g, double d) {
        if (g <= 0.0) {
            active[count++] = Active{0.0, g, d};
            alpha -= g;
            beta += d;
        } else if (g < tan_hi * d) {
            active[count++] = Active{g / d, g, d};
            beta += d;
        }
    };
    if (sorted) {
        // Along the sort the gaps grow with the distance in positions at either end (up to the
        // tolerance per step), so each item's pairs end where even the farthest apart in the
        // further axes could no longer add.
        double* key_lo = keys_.data();
        double* key_hi = key_lo + m_;
        for (std::int32_t r = 0; r < m_; ++r) {
            key_lo[r] = clo * sx_[r] + slo * sy_[r];
            key_hi[r] = chi * sx_[r] + shi * sy_[r];
        }
        const double enough =
            tan_hi * farthest_ + static_cast<double>(m_) * 0x1p-30 * widest_ + gap_allowance;
        for (std::int32_t r = 0; r < m_; ++r) {
            const double* d_row = all_d_.data() + static_cast<std::size_t>(sid_[r]) * n_;
            for (std::int32_t u = r + 1; u < m_; ++u) {
                const double g = std::min(key_lo[u] - key_lo[r], key_hi[u] - key_hi[r]);
                if (g >= enough) break;
                add_pair(g - gap_allowance, d_row[sid_[u]]);
            }
        }
    } else {
        for (std::int32_t e = 0; e < m_; ++e)
            for (std::int32_t f = e + 1; f < m_; ++f) {
                const std::size_t p = pair_at(e, f);
                const double sign = pos_[e] < pos_[f] ? 1.0 : -1.0;
                const double dx = sign * all_px_[p], dy = sign * all_py_[p];
                // In the sort's order the gap is not negative over the cell (zero at most at an
                // end, the pair's own event), and over less than half a turn it is smallest at
                // one end. A pair that the sort has the other way (rounding at an event) counts
                // as far apart as it may be.
                const double at_lo = clo * dx + slo * dy, at_hi = chi * dx + shi * dy;
                const double size = std::sqrt(all_pn2_[p]), tol = 0x1p-30 * size;
                const double g = narrow && at_lo > -tol && at_hi > -tol
                                     ? std::min(at_lo, at_hi) - gap_allowance
                                     : -size * (1.0 + value_widening);
                add_pair(g, all_d_[p]);
            }
    }
    const double r_lo = std::tan(t_lo), r_hi = tan_hi;
    const auto reaches = [&](double value) {
        return value * (1.0 + value_widening) + value_widening >= root_need;
    };
    if (!reaches(segment_max(alpha, beta, r_lo, r_hi))) return false;
    work_ += count;
    // Then piece by piece in tan t, from `from` to `to`, the pairs added as they start (a and b:
    // the sums of those that add from `from` on).
    const auto walk = [&](Active* pairs, std::int32_t n, double from, double to, double a,
                          double b) {
        std::sort(pairs, pairs + n, [](const Active& x, const Active& y) { return x.r < y.r; });
        double at = from;
        for (const Active& pair : std::span(pairs, static_cast<std::size_t>(n))) {
            if (pair.r >= to) break;
            if (pair.r > at) {
                if (reaches(segment_max(a, b, at, pair.r))) return true;
                at = pair.r;
            }
            a -= pair.g;
            b += pair.d;
        }
        return reaches(segment_max(a, b, at, to));
    };
    // With many pairs the tilts are first cut into spans, each bounded with every pair that
    // starts in it counted all over it (its d from the span's start, its g not): only the spans
    // that may reach have their pairs sorted and walked. Most cells that get here fall in every
    // span.
    constexpr std::int32_t spans = 8;
    if (count <= 2 * spans || !(t_lo < t_hi)) return walk(active, count, r_lo, r_hi, a_best, q);
    double edge[spans + 1];
    edge[0] = r_lo;
    edge[spans] = r_hi;
    for (std::int32_t k = 1; k < spans; ++k) edge[k] = std::tan(t_lo + (t_hi - t_lo) * k / spans);
    // Span 0: the pairs that add from r_lo on; span k: those that start in (edge[k - 1],
    // edge[k]]; spans + 1: those that never add.
    std::int32_t first[spans + 3] = {};
    double span_g[spans + 2] = {}, span_d[spans + 2] = {};
    for (std::int32_t p = 0; p < count; ++p) {
        const double r = active[p].r;
        std::int32_t k = r >= r_hi ? spans + 1 : 0;
        if (r > r_lo && r < r_hi)
            for (std::int32_t e = 0; e < spans; ++e) k += r > edge[e] ? 1 : 0;
        span_[p] = k;
        ++first[k + 1];
        span_g[k] += active[p].g;
        span_d[k] += active[p].d;
    }
    for (std::int32_t k = 0; k <= spans + 1; ++k) first[k + 1] += first[k];
    Active* const by_span = sorted_.data();
    {
        std::int32_t at[spans + 2];
        std::copy(first, first + spans + 2, at);
        for (std::int32_t p = 0; p < count; ++p) by_span[at[span_[p]]++] = active[p];
    }
    alpha = a_best - span_g[0];
    beta = q + span_d[0];
    for (std::int32_t k = 1; k <= spans; ++k) {
        if (reaches(segment_max(alpha, beta + span_d[k], edge[k - 1], edge[k])) &&
            walk(by_span + first[k], first[k + 1] - first[k], edge[k - 1], edge[k], alpha, beta))
            return true;
        alpha -= span_g[k];
        beta += span_d[k];
    }
    return false;
}

} // namespace varandel
