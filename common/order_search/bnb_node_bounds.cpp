#include "order_search/bnb_node_bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "order_search/ellipsoid_bound.h"
#include "order_search/linfit_error_bound.h"

namespace varandel {

namespace {

// Rounding of the bounds. Every quantity below is a sum of at most a few hundred products of
// values bounded by n^2 * (columns) in magnitude, so its double-precision error is below 2^-38
// times the sum of Syy over the columns; the problem's slack (2^-24 times that sum) covers it with
// a wide margin, and the eigenvalue bound, a 1/8-th power, is widened by a relative 2^-20.
constexpr double eigen_widening = 1.0 + 0x1p-20;

} // namespace

BnbNodeBounds::BnbNodeBounds(const BestOrderProblem& p)
    : p_(p), n_(p.n), na_(p.na), levels_(p.n / 2 + 1), tmp_(n_), norms_(n_), norm_order_(n_),
      centre_proj_(n_), abs_c_(n_), mat_dim_(std::max(std::min(n_, na_), 1)),
      mat_(static_cast<std::size_t>(2) * mat_dim_ * mat_dim_),
      sv_(static_cast<std::size_t>(levels_) * std::max(na_, 1)), sweep_(p.n),
      axis_sorted_(static_cast<std::size_t>(std::max(na_, 1)) * n_), child_s_(std::max(na_, 1)),
      plane_holds_most_(plane_holds_most(p)) {
    root_moments();
}

void BnbNodeBounds::reset_root() {
    std::fill(sv_.begin(), sv_.begin() + na_, 0.0);
}

// The partial sum along the axes of the child (i left, j right, coefficient c) of a node at
// `level`.
void BnbNodeBounds::child_sum(std::int32_t level, std::int32_t i, std::int32_t j, double c,
                              double* out) const {
    const double* sv = sv_.data() + static_cast<std::size_t>(level) * na_;
    for (std::int32_t a = 0; a < na_; ++a) out[a] = sv[a] + c * (v(j)[a] - v(i)[a]);
}

void BnbNodeBounds::place(std::int32_t level, std::int32_t i, std::int32_t j, double c) {
    child_sum(level, i, j, c, sv_.data() + static_cast<std::size_t>(level + 1) * na_);
    const std::size_t dd = static_cast<std::size_t>(na_) * na_;
    const double* mo = moments_.data() + level * dd;
    double* mo_next = moments_.data() + (level + 1) * dd;
    for (std::int32_t a = 0; a < na_; ++a) {
        sums_[(level + 1) * na_ + a] = sums_[level * na_ + a] - v(i)[a] - v(j)[a];
        for (std::int32_t b = 0; b < na_; ++b)
            mo_next[a * na_ + b] = mo[a * na_ + b] - v(i)[a] * v(i)[b] - v(j)[a] * v(j)[b];
    }
}

void BnbNodeBounds::prepare_node(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                                 const double* pr) {
    const std::int32_t mc = n_ - 2 * level - 2; // free items of a child
    lambda_ = free_set_bounds(level, items, nf);
    lambda_at_[level] = lambda_;
    ellipsoid_ready_ = p_.strong && na_ >= 2 && mc >= 2;
    axes_ready_ = false; // the plane sweep and axis orders of this free set: on first use
    cc2_ = mc * (static_cast<double>(mc) * mc - 1.0) / 12.0; // sum of c^2 inside a child
    // A child's projections pr + c (gram(j, .) - gram(i, .)) over its free items spread no
    // more than over all of this node's free items (about their mean), and the square root of
    // that spread is a seminorm: at most sd(pr) + |c| (sd(gram(i, .)) + sd(gram(j, .))). This
    // bounds the linear term of every child at no cost per child.
    // The free items' projections and Gram rows packed in a row each, for the loops per child.
    double* packed_pr = packed_.data();
    for (std::int32_t e = 0; e < nf; ++e) packed_pr[e] = pr[items[e]];
    sd_pr_ = spread_sd(packed_pr, nf);
    for (std::int32_t a = 0; a < nf; ++a) {
        const std::int32_t i = items[a];
        double* row = packed_pr + static_cast<std::size_t>(a + 1) * n_;
        for (std::int32_t e = 0; e < nf; ++e) row[e] = gram(i, items[e]);
        sd_gram_[i] = spread_sd(row, nf);
    }
    sqrt_cc2_ = std::sqrt(cc2_);
}

std::optional<double>
BnbNodeBounds::surviving_child_bound(std::int32_t level, std::uint64_t free,
                                     const std::int32_t* items, std::int32_t nf, std::int32_t a,
                                     std::int32_t b, double c, double ssn, double rest, double thr,
                                     const double* pr, const std::int32_t* order, TiltInput& tilt) {
    const std::int32_t i = items[a], j = items[b];
    const std::int32_t mc = n_ - 2 * level - 2;
    // The child's projections; first a cheap bound on the linear term (Cauchy-Schwarz:
    // the c sum to zero, so it is at most ||c|| times the projections' spread), and
    // only for children that survive it the exact one, by sorting.
    const double* packed_pr = packed_.data();
    const double* row_i = packed_pr + static_cast<std::size_t>(a + 1) * n_;
    const double* row_j = packed_pr + static_cast<std::size_t>(b + 1) * n_;
    double* x = tmp_.data();
    for (std::int32_t e = 0; e < nf; ++e) x[e] = packed_pr[e] + c * (row_j[e] - row_i[e]);
    // Without i and j: the last entries take their places.
    x[std::max(a, b)] = x[nf - 1];
    x[std::min(a, b)] = x[nf - 2];
    // The sum serves only the mean, and deviations from any centre add up to at least
    // the exact spread: a rounded sum in any order will do.
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    std::int32_t e = 0;
    for (; e + 4 <= mc; e += 4)
        for (std::int32_t k = 0; k < 4; ++k) part[k] += x[e + k];
    for (; e < mc; ++e) part[0] += x[e];
    const double sum = (part[0] + part[1]) + (part[2] + part[3]);
    if (ssn + 2.0 * std::sqrt(cc2_ * spread_of(tmp_.data(), mc, sum)) + rest + p_.slack < thr)
        return std::nullopt;
    const double lin = rearrangement(tmp_.data(), mc);
    double bound = ssn + 2.0 * lin + rest + p_.slack;
    if (bound < thr) return std::nullopt;
    if (p_.strong && dominated(level, items, nf, i, j, c, pr, order)) return std::nullopt;
    if (clearly_reaches(ssn, lin, thr)) return bound;
    if (ellipsoid_ready_) {
        bound = ellipsoid_bound(level, i, j, c, cc2_, mc, ssn, lin, bound, thr);
        if (bound < thr) return std::nullopt;
    }
    if (p_.strong && axes_worthwhile(level)) {
        bound = std::min(bound, axes_bound(level, free, items, nf, i, j, c, thr, tilt) + p_.slack);
        ++axes_tries_[level];
        if (bound < thr) {
            ++axes_wins_[level];
            return std::nullopt;
        }
    }
    return bound;
}

// The raw second moments and sums of all items (the root's free set), which place() updates
// level by level.
void BnbNodeBounds::root_moments() {
    double trace = 0.0;
    for (std::int32_t l = 0; l < n_; ++l)
        for (std::int32_t a = 0; a < na_; ++a) {
            sums_[a] += v(l)[a];
            trace += v(l)[a] * v(l)[a];
            for (std::int32_t b = 0; b < na_; ++b) moments_[a * na_ + b] += v(l)[a] * v(l)[b];
        }
    // Each moment below is the root's less at most 64 products, each at most the trace in
    // magnitude: their rounding, and the centring's, stay far below this allowance on the
    // largest eigenvalue.
    moments_allowance_ = 0x1p-36 * trace;
}

// Sum of squared deviations of x[0..m) (their sum given) from their mean, never below the
// exact one: two passes (deviations from a rounded mean only add), widened for their own
// rounding.
double BnbNodeBounds::spread_of(const double* x, std::int32_t m, double sum) {
    const double mean = sum / m;
    double part[4] = {0.0, 0.0, 0.0, 0.0}; // four running sums, so that the loop vectorises
    std::int32_t q = 0;
    for (; q + 4 <= m; q += 4)
        for (std::int32_t k = 0; k < 4; ++k) part[k] += (x[q + k] - mean) * (x[q + k] - mean);
    for (; q < m; ++q) part[0] += (x[q] - mean) * (x[q] - mean);
    return ((part[0] + part[1]) + (part[2] + part[3])) * (1.0 + 0x1p-40);
}

// The square root of the spread of x[0..m), never below the exact one.
double BnbNodeBounds::spread_sd(const double* x, std::int32_t m) {
    double sum = 0.0;
    for (std::int32_t e = 0; e < m; ++e) sum += x[e];
    return std::sqrt(spread_of(x, m, sum)) * (1.0 + 0x1p-40);
}

// Two floors of the completions' scores: the completions' part reaches at most sqrt(lambda sum
// c^2) along any direction, and along the partial sum s exactly lin (the rearrangement of the
// free items' projections), so ||s + r|| >= (ss - lin) / ||s||.
bool BnbNodeBounds::subtree_reaches(std::int32_t m, double ss, double thr) {
    const double reach = std::sqrt(lambda_ * m * (static_cast<double>(m) * m - 1.0) / 12.0);
    const double d = std::max(std::sqrt(std::max(ss, 0.0)) - reach, 0.0);
    if (d * d >= thr) return true;
    if (!(ss >= thr)) return false;
    const double along = ss - rearrangement(packed_.data(), m);
    return along > 0.0 && along * along / ss >= thr;
}

// max over orderings of sum_q c_q x_P(q), c_q = q - (m - 1) / 2: the sorted order. Sorted, the
// q-th value from the bottom is the larger of q pairs and the smaller of m - 1 - q, so that sum is
// half the sum of |x_t - x_u| over the pairs: taken so without a sort or a branch, in four
// partial sums that the compiler keeps in vector registers.
double BnbNodeBounds::rearrangement(const double* x, std::int32_t m) {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::int32_t t = 0; t < m; ++t) {
        const double xt = x[t];
        std::int32_t u = t + 1;
        for (; u + 4 <= m; u += 4)
            for (std::int32_t k = 0; k < 4; ++k) part[k] += std::fabs(xt - x[u + k]);
        for (; u < m; ++u) part[0] += std::fabs(xt - x[u]);
    }
    return 0.5 * ((part[0] + part[1]) + (part[2] + part[3]));
}

// The axes bound costs a plane sweep per child: it is not tried where the plane holds less
// than half of the items' spread, and left out at a depth where it has rarely pruned what the
// other bounds kept, by itself or by the bound along the near sorts that rests on it.
bool BnbNodeBounds::axes_worthwhile(std::int32_t level) const {
    return p_.every_bound || (plane_holds_most_ &&
                              (axes_tries_[level] < 256 ||
                               (axes_wins_[level] + tilt_wins_[level]) * 8 >= axes_tries_[level]));
}

// The bound along the plane's near sorts (tilt_bound.h) costs a pass over the child's pairs per
// cell of plane directions. It prunes where the further axes are thin (nearly two factors: 90 %
// of its tries where their bound is under 15 % of the threshold), almost never on independent
// markers, where they are not, and at a cost that grows with them: it is tried only where they
// are thin, and at a depth only while what it saves (for each child it drops, what a child
// searched there cost on average: its nodes, and this bound's own work below it) outweighs its
// work. The first tries at a depth, and those before any child there has been searched, go
// ahead.
bool BnbNodeBounds::tilt_worthwhile(std::int32_t level, double rest, double need) const {
    if (!p_.tilt_bound) return false;
    if (p_.every_bound) return true;
    if (!(rest < 0.15 * need)) return false;
    if (tilt_tries_[level] < 8 || subtrees_[level] == 0) return true;
    // Its work per child dropped, against what a child searched there cost on average.
    return static_cast<double>(tilt_work_[level]) * static_cast<double>(subtrees_[level]) <=
           static_cast<double>(subtree_cost_[level]) * static_cast<double>(tilt_wins_[level]);
}

bool BnbNodeBounds::plane_holds_most(const BestOrderProblem& p) {
    double plane = 0.0, all = 0.0;
    for (double x : p.plane) plane += x * x;
    for (double x : p.v) all += x * x;
    return plane >= 0.5 * all;
}

// Pairwise interchange. Exchanging items a and b (coefficients c_a, c_b) of an ordering
// changes its total vector t = s + r by delta g (delta = c_b - c_a, g = v_a - v_b) and its
// score by 2 delta <t, g> + delta^2 ||g||^2. Over the completions r this is at least
// 2 delta <s, g> - 2 |delta| L(g) + delta^2 ||g||^2, L(g) = max_r <r, g> (the rearrangement
// of the free items' projections on g). When that exceeds the window, every ordering below
// the child has a partner that beats it by more than the window, so none can be the literal
// winner and the child goes. Tested: the child's pair with each other and with every item
// placed above it.
bool BnbNodeBounds::dominated(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                              std::int32_t i, std::int32_t j, double c, const double* pr,
                              const std::int32_t* order) {
    const auto sp = [&](std::int32_t l) { return pr[l] + c * (gram(j, l) - gram(i, l)); };
    const std::int32_t mc = nf - 2;
    const double cc2 = mc * (static_cast<double>(mc) * mc - 1.0) / 12.0;
    const double margin = p_.window + 4.0 * p_.slack;
    const auto beaten = [&](std::int32_t a, double ca, std::int32_t b, double cb) {
        const double delta = cb - ca;
        const double g2 = gram(a, a) + gram(b, b) - 2.0 * gram(a, b);
        const double fixed = 2.0 * delta * (sp(a) - sp(b)) + delta * delta * g2;
        if (!(fixed > margin)) return false;
        std::int32_t t = 0;
        double sum = 0.0;
        for (std::int32_t e = 0; e < nf; ++e) {
            const std::int32_t l = items[e];
            if (l == i || l == j) continue;
            const double y = gram(a, l) - gram(b, l);
            tmp_[t++] = y;
            sum += y;
        }
        const double cheap = std::sqrt(cc2 * spread_of(tmp_.data(), mc, sum));
        if (fixed - 2.0 * std::fabs(delta) * cheap > margin) return true;
        return fixed - 2.0 * std::fabs(delta) * rearrangement(tmp_.data(), mc) > margin;
    };
    if (beaten(i, -c, j, c)) return true;
    for (std::int32_t w = 0; w < level; ++w) {
        const double cw = w - 0.5 * (n_ - 1); // order[w] on the left, order[n-1-w] right
        const std::int32_t left = order[w], right = order[n_ - 1 - w];
        if (beaten(i, -c, left, cw) || beaten(i, -c, right, -cw) || beaten(j, c, left, cw) ||
            beaten(j, c, right, -cw))
            return true;
    }
    return false;
}

// Bound on the child (i left, j right) by axes: exactly the largest ||s + r||^2 within the
// plane of the two leading axes (the plane sweep), plus the further axes' largest: for each
// alone the largest (s_a + r_a)^2 (the rearrangement: sort the free items along the axis), or,
// where the child survives that, all of them together in one ellipsoid (rest_ellipsoid). Exact
// when the items span at most two axes. Apart, the further axes count a sort along each; on
// nearly two-factor data they hold a few percent of the spread, and that sum was most of what
// separated the bound from the best score below the root's children.
double BnbNodeBounds::axes_bound(std::int32_t level, std::uint64_t free, const std::int32_t* items,
                                 std::int32_t nf, std::int32_t i, std::int32_t j, double c,
                                 double thr, TiltInput& tilt) {
    if (!axes_ready_) {
        if (!all_sweep_ready_) {
            std::vector<std::int32_t> all(static_cast<std::size_t>(n_));
            for (std::int32_t l = 0; l < n_; ++l) all[static_cast<std::size_t>(l)] = l;
            all_sweep_.set_items(p_.plane.data(), all.data(), n_);
            all_sweep_ready_ = true;
        }
        sweep_.set_subset(all_sweep_, free, items, nf);
        for (std::int32_t a = 2; a < na_; ++a) {
            std::int32_t* sorted = axis_sorted_.data() + static_cast<std::size_t>(a) * n_;
            std::copy(items, items + nf, sorted);
            std::sort(sorted, sorted + nf,
                      [&](std::int32_t x, std::int32_t y) { return v(x)[a] < v(y)[a]; });
            double* prefix = axis_prefix_.data() + static_cast<std::size_t>(a) * (n_ + 1);
            std::int32_t* rank = axis_rank_.data() + static_cast<std::size_t>(a) * n_;
            double lin = 0.0;
            prefix[0] = 0.0;
            for (std::int32_t e = 0; e < nf; ++e) {
                lin += (e - 0.5 * (nf - 1)) * v(sorted[e])[a];
                prefix[e + 1] = prefix[e] + v(sorted[e])[a];
                rank[sorted[e]] = e;
            }
            axis_lin_[a] = lin;
        }
        plane_reach_ = plane_reach(p_.plane.data(), items, nf, nf - 2);
        axes_ready_ = true;
    }
    child_sum(level, i, j, c, child_s_.data());
    double rest = 0.0;
    for (std::int32_t a = 2; a < na_; ++a) {
        // The sort along the axis without i and j: the items before the first of them move
        // one coefficient up, those after the second one down, those between keep theirs.
        const double* prefix = axis_prefix_.data() + static_cast<std::size_t>(a) * (n_ + 1);
        const std::int32_t* rank = axis_rank_.data() + static_cast<std::size_t>(a) * n_;
        const std::int32_t lo = std::min(rank[i], rank[j]), hi = std::max(rank[i], rank[j]);
        const double lin = axis_lin_[a] - (lo - 0.5 * (nf - 1)) * (prefix[lo + 1] - prefix[lo]) -
                           (hi - 0.5 * (nf - 1)) * (prefix[hi + 1] - prefix[hi]) + prefix[lo] -
                           (prefix[nf] - prefix[hi + 1]);
        const double t = std::fabs(child_s_[a]) + lin;
        rest += t * t;
    }
    // Exactly the plane's largest wherever the child could reach the threshold with it.
    const double need = thr - p_.slack;
    const double plane =
        plane_largest_norm_bound(sweep_, i, j, p_.plane.data(), child_s_[0],
                                 na_ > 1 ? child_s_[1] : 0.0, plane_reach_, need - rest);
    if (plane + rest < need) return plane + rest;
    // A single further axis is already exact alone.
    if (na_ > 3) rest = std::min(rest, rest_ellipsoid(level, items, nf, i, j, need - plane));
    if (na_ > 2) tilt = TiltInput{plane, rest, plane_reach_};
    return plane + rest;
}

std::int32_t BnbNodeBounds::child_items(std::uint64_t free, std::int32_t i, std::int32_t j,
                                        std::int32_t* out) {
    std::int32_t m = 0;
    for (std::uint64_t rest = free; rest != 0; rest &= rest - 1) {
        const auto l = static_cast<std::int32_t>(std::countr_zero(rest));
        if (l != i && l != j) out[m++] = l;
    }
    return m;
}

bool BnbNodeBounds::tilt_may_reach(std::int32_t level, std::uint64_t free, std::int32_t i,
                                   std::int32_t j, double c, const TiltInput& tilt, double thr) {
    const double need = thr - p_.slack;
    if (tilt.plane < 0.0 || tilt.plane + tilt.rest < need ||
        !tilt_worthwhile(level, tilt.rest, need))
        return true;
    std::int32_t* fr = child_items_.data();
    const std::int32_t m = child_items(free, i, j, fr);
    child_sum(level, i, j, c, child_s_.data());
    ++tilt_tries_[level];
    const std::int64_t work = tilt_.work();
    const bool may_reach =
        tilt_.may_reach(fr, m, child_s_.data(), tilt.plane, tilt.rest, tilt.reach, need);
    tilt_work_[level] += tilt_.work() - work;
    if (!may_reach) ++tilt_wins_[level];
    return may_reach;
}

bool BnbNodeBounds::box_may_reach(std::int32_t level, std::uint64_t free, std::int32_t i,
                                  std::int32_t j, double c, double thr) {
    const std::int32_t m = n_ - 2 * level - 2, d = na_;
    if (!p_.box_bound || !p_.strong || m < 4 || d < 1 || !box_worthwhile(level, m)) return true;
    std::int32_t* fr = child_items_.data();
    child_items(free, i, j, fr);
    child_sum(level, i, j, c, child_s_.data());
    const double* s = child_s_.data();
    const double* sums = sums_.data() + static_cast<std::size_t>(level) * d;
    double* centre = box_centre_.data();
    for (std::int32_t a = 0; a < d; ++a) centre[a] = (sums[a] - v(i)[a] - v(j)[a]) / m;
    // The multipliers start where each item's ended in the last child bounded at this level:
    // siblings share all but a few items.
    double* last = box_last_.data() + static_cast<std::size_t>(level) * n_;
    for (std::int32_t e = 0; e < m; ++e) {
        const double* vl = v(fr[e]);
        double* row = box_vc_.data() + static_cast<std::size_t>(e) * d;
        double x = 0.0;
        for (std::int32_t a = 0; a < d; ++a) {
            row[a] = vl[a] - centre[a];
            x += row[a] * s[a];
        }
        box_proj_[e] = x;
        box_start_[e] = last[fr[e]];
    }
    const double lin = rearrangement(box_proj_.data(), m);
    const double need = thr - p_.slack;
    std::int32_t evaluations = 0;
    const bool may_reach = !(box_bound(box_vc_.data(), m, d, s, position_spread(m), 0.5 * (m - 1),
                                       lin, lambda_at_[level], need, box_work_.data(),
                                       box_start_.data(), evaluations) < need);
    for (std::int32_t e = 0; e < m; ++e) last[fr[e]] = box_start_[e];
    const std::int64_t cost = evaluations * (static_cast<std::int64_t>(m) * d / 10 + 1);
    ++box_tries_[level];
    ++box_tries_all_;
    box_cost_[level] += cost;
    box_cost_all_ += cost;
    if (!may_reach) {
        ++box_wins_[level];
        ++box_wins_all_;
    }
    return may_reach;
}

// The bound by the box is worth its work where it drops enough of the children it is tried on:
// as for the bound along the near sorts, its work per child dropped (a dual value on m items in
// d dimensions counting m d / 10 pairs) against what a child searched at that depth cost on
// average. Before eight tries at a depth it goes ahead where the tries at all depths say so, or
// where a child searched there cost 16 times what a try may cost (five dual values): in the
// small searches of a whole job, where the other bounds suffice, tries at every depth would
// cost more than they save.
bool BnbNodeBounds::box_worthwhile(std::int32_t level, std::int32_t m) const {
    if (p_.every_bound) return true;
    if (subtrees_[level] == 0) return false;
    const double per_child = static_cast<double>(subtree_cost_[level]) / subtrees_[level];
    if (box_tries_[level] >= 8)
        return static_cast<double>(box_cost_[level]) <=
               per_child * static_cast<double>(box_wins_[level]);
    if (box_tries_all_ >= 8 &&
        static_cast<double>(box_cost_all_) <= per_child * static_cast<double>(box_wins_all_))
        return true;
    return per_child >= 16.0 * 5.0 * (static_cast<double>(m) * na_ / 10.0 + 1.0);
}

// The largest ||s_Q + r_Q||^2 over the completions of child (i, j), Q the axes after the first
// two (the child's own partial sum s in child_s_): the ellipsoid of the child's free items'
// scatter on those axes, and along s_Q the exact largest (the rearrangement of the items'
// projections on it). Stops once below `enough`, as ellipsoid_gain does.
double BnbNodeBounds::rest_ellipsoid(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                                     std::int32_t i, std::int32_t j, double enough) {
    constexpr std::int32_t first = 2;
    const std::int32_t mc = nf - 2;
    const double* vi = v(i);
    const double* vj = v(j);
    const double* sums = sums_.data() + static_cast<std::size_t>(level) * na_;
    double ss = 0.0;
    for (std::int32_t a = first; a < na_; ++a) {
        ell_rest_[a] = sums[a] - vi[a] - vj[a];
        ell_child_s_[a] = child_s_[a];
        ss += child_s_[a] * child_s_[a];
    }
    for (std::int32_t e = 0, t = 0; e < nf; ++e) {
        const std::int32_t l = items[e];
        if (l == i || l == j) continue;
        double pr = 0.0;
        for (std::int32_t a = first; a < na_; ++a) pr += child_s_[a] * v(l)[a];
        tmp_[t++] = pr;
    }
    const double lin = rearrangement(tmp_.data(), mc);
    return ss + remaining_gain(level, vi, vj, mc, position_spread(mc), lin, enough - ss, first);
}

// The m free items' scatter about their centroid z at this level (na x na), from the raw
// moments kept per level: sum v v^T - m z z^T.
void BnbNodeBounds::free_scatter(std::int32_t level, std::int32_t m, double* out) const {
    const double* mo = moments_.data() + static_cast<std::size_t>(level) * na_ * na_;
    const double* sums = sums_.data() + static_cast<std::size_t>(level) * na_;
    for (std::int32_t a = 0; a < na_; ++a)
        for (std::int32_t b = 0; b < na_; ++b)
            out[a * na_ + b] = mo[a * na_ + b] - sums[a] * sums[b] / m;
}

// The ellipsoid bound of child (i left, j right), at most `bound`: its own free items' scatter
// (raw moments less i, j and the centring), widened by the moments' allowance, and its partial
// sum, in the items' coordinates. lin: the exact largest s . r over its completions.
double BnbNodeBounds::ellipsoid_bound(std::int32_t level, std::int32_t i, std::int32_t j, double c,
                                      double cc2, std::int32_t mc, double ssn, double lin,
                                      double bound, double thr) {
    const std::int32_t d = na_;
    const double* vi = v(i);
    const double* vj = v(j);
    const double* sums = sums_.data() + static_cast<std::size_t>(level) * d;
    for (std::int32_t a = 0; a < d; ++a) ell_rest_[a] = sums[a] - vi[a] - vj[a];
    child_sum(level, i, j, c, ell_child_s_.data());
    const double gain = remaining_gain(level, vi, vj, mc, cc2, lin, thr - ssn - p_.slack);
    return std::min(bound, ssn + gain + p_.slack);
}

// The ellipsoid gain (ellipsoid_gain) of the node's free items less vi and vj (ell_zero_ for
// none), `count` of them summing to ell_rest_, placed with coefficients of squared sum cc2
// about their mean, for the offset ell_child_s_: their scatter from the node's raw moments,
// widened by the moments' allowance. Only the axes from `first` on: the ellipsoid of those
// axes' part of the completions.
double BnbNodeBounds::remaining_gain(std::int32_t level, const double* vi, const double* vj,
                                     std::int32_t count, double cc2, double lin, double enough,
                                     std::int32_t first) {
    const std::int32_t na = na_, d = na_ - first;
    const double* mo = moments_.data() + static_cast<std::size_t>(level) * na * na;
    const double* rest = ell_rest_.data();
    double* q = ell_scatter_.data();
    for (std::int32_t a = first; a < na; ++a) {
        const std::int32_t qa = a - first;
        q[qa * d + qa] = cc2 * (mo[a * na + a] - vi[a] * vi[a] - vj[a] * vj[a] -
                                rest[a] * rest[a] / count + moments_allowance_);
        for (std::int32_t b = a + 1; b < na; ++b) {
            const std::int32_t qb = b - first;
            q[qa * d + qb] =
                cc2 * (mo[a * na + b] - vi[a] * vi[b] - vj[a] * vj[b] - rest[a] * rest[b] / count);
            q[qb * d + qa] = q[qa * d + qb];
        }
    }
    // A subset's scatter, on any of the axes, is at most the node's, whose largest eigenvalue
    // lambda_ bounds.
    const double lambda_ub = cc2 * (lambda_ + 2.0 * moments_allowance_) * (1.0 + 0x1p-40);
    return ellipsoid_gain(q, ell_child_s_.data() + first, d, lin, lambda_ub, enough,
                          ell_work_.data());
}

// Every ordering below the node with items[a] at the left end of its free positions (side -1,
// coefficient -c) or at the right end (side +1, coefficient c), c = (m - 1) / 2: the other m - 1
// free items take the coefficients k of the inner positions and the opposite end, whose mean is
// kbar = -side c / (m - 1). With z their centroid, r = sum k v = sum (k - kbar)(v - z) + (m - 1)
// kbar z, so the orderings reach at most ||s_e + r_c||^2, s_e = s + side c (v_a - z), r_c in the
// ellipsoid of those items' scatter with sum (k - kbar)^2, and s_e . r_c at most the sorted
// pairing of the k - kbar with their projections on s_e.
bool BnbNodeBounds::end_may_reach(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                                  std::int32_t a, int side, const double* pr, double thr) {
    const std::int32_t d = na_, m = nf, mr = m - 1;
    const double c = 0.5 * (m - 1);
    const double* va = v(items[a]);
    const double* sums = sums_.data() + static_cast<std::size_t>(level) * d;
    const double* sv = sv_.data() + static_cast<std::size_t>(level) * d;
    double* rest = ell_rest_.data();
    double* s = ell_child_s_.data();
    double ss = 0.0;
    for (std::int32_t k = 0; k < d; ++k) {
        rest[k] = sums[k] - va[k];
        s[k] = sv[k] + side * c * (va[k] - rest[k] / mr);
        ss += s[k] * s[k];
    }
    // The coefficients less their mean: the inner ones and the far end's, which continues them
    // (kbar = -side / 2), so that ascending they are q - (mr - 1) / 2 for q = 0 .. mr - 1, those
    // of mr positions: their squares sum to the positions' spread.
    const double cc2 = position_spread(mr);
    // The projections on s_e from the Gram matrix: <v_l, z> = (m <v_l, centroid> - <v_l, v_a>)
    // / (m - 1), the centroid the node's.
    double* x = tmp_.data();
    const std::int32_t ia = items[a];
    for (std::int32_t e = 0, t = 0; e < nf; ++e) {
        if (e == a) continue;
        const std::int32_t l = items[e];
        const double g = gram(l, ia);
        x[t++] = pr[l] + side * c * (g - (m * centre_proj_[l] - g) / mr);
    }
    const double lin = rearrangement(x, mr);
    // The linear and the quadratic part apart first: the free items' largest eigenvalue bounds
    // these items' too.
    if (ss + 2.0 * lin + lambda_ * cc2 + p_.slack < thr) return false;
    if (!ellipsoid_ready_ || clearly_reaches(ss, lin, thr)) return true;
    const double gain =
        remaining_gain(level, va, ell_zero_.data(), mr, cc2, lin, thr - ss - p_.slack);
    return !(ss + gain + p_.slack < thr);
}

// For the free set Fr (centroid z): the norms ||v_l - z|| sorted, the |c| of a child's inner
// positions sorted, and an upper bound on the largest eigenvalue of the centred Gram matrix.
// A child's free set is Fr less two items; its rest sum_w c_w v equals sum_w c_w (v - z)
// (the c sum to zero), whose Gram matrix is a principal submatrix of this one, so by
// interlacing this eigenvalue bounds the child's too. For a symmetric M,
// lambda_max <= trace(M^8)^(1/8) = ||M^4||_F^(1/4).
double BnbNodeBounds::free_set_bounds(std::int32_t level, const std::int32_t* items,
                                      std::int32_t m) {
    for (std::int32_t e = 0; e < m; ++e) {
        double s = 0.0;
        for (std::int32_t f = 0; f < m; ++f) s += gram(items[e], items[f]);
        centre_proj_[items[e]] = s / m; // <v_l, z>
    }
    double zz = 0.0;
    for (std::int32_t e = 0; e < m; ++e) zz += centre_proj_[items[e]];
    zz /= m;
    for (std::int32_t e = 0; e < m; ++e) {
        const std::int32_t l = items[e];
        norms_[l] = std::sqrt(std::max(0.0, gram(l, l) - 2.0 * centre_proj_[l] + zz));
        norm_order_[e] = l;
    }
    std::sort(norm_order_.begin(), norm_order_.begin() + m,
              [&](std::int32_t x, std::int32_t y) { return norms_[x] > norms_[y]; });
    const std::int32_t mc = m - 2;
    for (std::int32_t q = 0; q < mc; ++q) abs_c_[q] = 0.5 * (mc - 1) - (q / 2);
    // norm_prefix_[s][e]: the sum over the first e sorted norms, the e'-th paired with
    // abs_c_[e' - s] (none where e' - s is outside 0 .. mc - 1).
    for (std::int32_t s = 0; s < 3; ++s) {
        std::vector<double>& prefix = norm_prefix_[s];
        prefix[0] = 0.0;
        for (std::int32_t e = 0; e < m; ++e) {
            const std::int32_t q = e - s;
            prefix[e + 1] =
                prefix[e] + (q >= 0 && q < mc ? abs_c_[q] * norms_[norm_order_[e]] : 0.0);
        }
    }
    for (std::int32_t e = 0; e < m; ++e) norm_rank_[norm_order_[e]] = e;
    // The rest bound by norms pairs the largest |c| with the largest norms; abs_c_ lists the
    // inner coefficients' magnitudes in decreasing order: (mc-1)/2 twice, (mc-3)/2 twice, ...

    const std::int32_t d = std::min(m, na_);
    double* mm = mat_.data();
    double allowance = 0.0;
    if (d == na_) {
        free_scatter(level, m, mm);
        allowance = moments_allowance_;
    } else {
        for (std::int32_t e = 0; e < m; ++e)
            for (std::int32_t f = 0; f < m; ++f)
                mm[e * d + f] =
                    gram(items[e], items[f]) - centre_proj_[items[e]] - centre_proj_[items[f]] + zz;
    }
    double* m2 = mm + static_cast<std::size_t>(mat_dim_) * mat_dim_;
    square(mm, m2, d);
    // ||M^4||_F^2 = sum of the squared entries of M^2 M^2, a symmetric product: the upper
    // triangle, the off-diagonal entries counted twice.
    double fro = 0.0;
    for (std::int32_t r = 0; r < d; ++r)
        for (std::int32_t c = r; c < d; ++c) {
            double e = 0.0;
            for (std::int32_t k = 0; k < d; ++k) e += m2[r * d + k] * m2[c * d + k];
            fro += (c == r ? 1.0 : 2.0) * (e * e);
        }
    return std::sqrt(std::sqrt(std::sqrt(fro))) * eigen_widening + allowance;
}

// out = a a for a symmetric a: the upper triangle, mirrored.
void BnbNodeBounds::square(const double* a, double* out, std::int32_t d) {
    for (std::int32_t r = 0; r < d; ++r)
        for (std::int32_t c = r; c < d; ++c) {
            double s = 0.0;
            for (std::int32_t k = 0; k < d; ++k) s += a[r * d + k] * a[c * d + k];
            out[r * d + c] = s;
            out[c * d + r] = s;
        }
}

} // namespace varandel
