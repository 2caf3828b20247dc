// The bounds of the branch and bound at one node and its children (best_order_bnb walks the
// tree). For a node with partial sum s and free items Fr, a child's completions r are bounded by
//     ||s||^2 + 2 max_assignments <s, rest> + max ||rest||^2,
// the middle term exact by the rearrangement inequality (sort the projections), the last by the
// smaller of the largest eigenvalue of the free items' centred Gram matrix times sum c^2 and the
// sorted pairing of norms with |c|. Where the problem is strong, a child also meets the pairwise
// interchange test, its own ellipsoid bound and the bound by axes (the plane sweep).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "order_search/best_order_prepare.h"
#include "order_search/box_bound.h"
#include "order_search/ellipsoid_bound.h"
#include "order_search/plane_sweep.h"
#include "order_search/tilt_bound.h"

namespace varandel {

// What the bound along the plane's near sorts (tilt_bound.h) needs of a child, found while the
// child was bounded by axes: the plane's exact largest, the further axes' bound and the plane's
// reach. plane < 0: none (that bound does not apply).
struct TiltInput {
    double plane = -1.0, rest = 0.0, reach = 0.0;
};

class BnbNodeBounds {
  public:
    explicit BnbNodeBounds(const BestOrderProblem& p);

    // Whether every completion below the node last prepared (m free items, partial sum of
    // squared norm ss) has a screen score of at least thr. Only a guide: nothing exact rests on
    // it.
    bool subtree_reaches(std::int32_t m, double ss, double thr);
    // Nothing placed: the root's partial sum along the axes.
    void reset_root();
    // Item i placed left and j right at `level` (coefficients -c and c): the free items' moments
    // and the partial sum along the axes of level + 1.
    void place(std::int32_t level, std::int32_t i, std::int32_t j, double c);
    // The node's part of its children's bounds: its nf free `items` and their projections `pr` on
    // the partial sum (indexed by item).
    void prepare_node(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                      const double* pr);
    // The bound on child (items[a] left, items[b] right, coefficient c) of the node last
    // prepared, with ssn the squared norm of its partial sum; none where it falls below thr.
    // `order` holds the items placed above the node. `tilt` receives what tilt_may_reach needs.
    std::optional<double> child_bound(std::int32_t level, std::uint64_t free,
                                      const std::int32_t* items, std::int32_t nf, std::int32_t a,
                                      std::int32_t b, double c, double ssn, double thr,
                                      const double* pr, const std::int32_t* order,
                                      TiltInput& tilt) {
        // The first test meets every pair of free items, and most fail it: it stays inline.
        const std::int32_t i = items[a], j = items[b];
        const std::int32_t m = n_ - 2 * level;
        // The sorted pairing without i and j: the items before the first of them keep their |c|,
        // those between shift by one, those after by two.
        const std::int32_t ri = norm_rank_[i], rj = norm_rank_[j];
        const std::int32_t lo = std::min(ri, rj), hi = std::max(ri, rj);
        const double norm_sum = norm_prefix_[0][lo] +
                                (norm_prefix_[1][hi] - norm_prefix_[1][lo + 1]) +
                                (norm_prefix_[2][m] - norm_prefix_[2][hi + 1]);
        const double rest = std::min(lambda_ * cc2_, norm_sum * norm_sum);
        const double sd_child = sd_pr_ + std::fabs(c) * (sd_gram_[i] + sd_gram_[j]);
        if (ssn + 2.0 * sqrt_cc2_ * sd_child * (1.0 + 0x1p-40) + rest + p_.slack < thr)
            return std::nullopt;
        return surviving_child_bound(level, free, items, nf, a, b, c, ssn, rest, thr, pr, order,
                                     tilt);
    }

    // Whether child (i left, j right, coefficient c) of a node at `level` with free items `free`
    // may still reach thr by the bound along the plane's near sorts, taken only when the child
    // is about to be searched (most children fall to a threshold that rises meanwhile, and below
    // the root the search has by then seen what a child there costs). The node's partial sum
    // must still be the one placed at `level`.
    bool tilt_may_reach(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j,
                        double c, const TiltInput& tilt, double thr);

    // Whether child (i left, j right, coefficient c) of a node at `level` may still reach thr
    // by the bound that keeps every coefficient within its range (box_bound.h), taken, like
    // tilt_may_reach, only when the child is about to be searched.
    bool box_may_reach(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j,
                       double c, double thr);

    // A child of a node at `level` searched: `nodes` expanded below it, itself included, and
    // `work` that the bound along the near sorts did on the child's own children. What that
    // bound saves, on average, where it drops a child there: a node counts as 100 pairs of its
    // work. (Its work further down is left out: counted, a depth that spends much on it would
    // make the dearer bound look the more worth trying above.)
    void note_subtree(std::int32_t level, std::int64_t nodes, std::int64_t work) {
        subtree_cost_[level] += 100 * nodes + work;
        ++subtrees_[level];
    }
    // The work that the bound along the near sorts has done on the children of nodes at `level`.
    std::int64_t child_work(std::int32_t level) const { return tilt_work_[level]; }

    // Whether any ordering below the node last prepared, with items[a] at the left end of its
    // free positions (side -1) or at the right end (side +1), may reach thr.
    // pr: the projections on the node's partial sum, as for prepare_node.
    bool end_may_reach(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                       std::int32_t a, int side, const double* pr, double thr);

  private:
    const double* v(std::int32_t l) const {
        return p_.v.data() + static_cast<std::size_t>(l) * na_;
    }
    double gram(std::int32_t i, std::int32_t j) const {
        return p_.gram[static_cast<std::size_t>(i) * n_ + j];
    }
    // child_bound's further tests, for a child that passed the first; rest: its bound on the
    // completions' own norm.
    std::optional<double> surviving_child_bound(std::int32_t level, std::uint64_t free,
                                                const std::int32_t* items, std::int32_t nf,
                                                std::int32_t a, std::int32_t b, double c,
                                                double ssn, double rest, double thr,
                                                const double* pr, const std::int32_t* order,
                                                TiltInput& tilt);
    // Whether some ordering below clearly reaches thr, so that no bound can drop it and the
    // costly ones need not be tried (near ties: nearly every one): the completion sorted along
    // the partial sum (squared norm ss; lin its exact largest gain along it) scores at least
    // (ss + lin)^2 / ss, its projection on that sum. Only a choice of work, so no rounding
    // allowance is needed beyond a margin.
    bool clearly_reaches(double ss, double lin, double thr) const {
        return ss > 0.0 && ss + lin > 0.0 && (ss + lin) * (ss + lin) / ss > thr + 2.0 * p_.slack;
    }
    void root_moments();
    static double spread_of(const double* x, std::int32_t m, double sum);
    static double spread_sd(const double* x, std::int32_t m);
    static double rearrangement(const double* x, std::int32_t m);
    // The free items (ascending) of child (i, j) of a node with free items `free`; their count.
    static std::int32_t child_items(std::uint64_t free, std::int32_t i, std::int32_t j,
                                    std::int32_t* out);
    bool axes_worthwhile(std::int32_t level) const;
    bool tilt_worthwhile(std::int32_t level, double rest, double need) const;
    bool box_worthwhile(std::int32_t level, std::int32_t m) const;
    static bool plane_holds_most(const BestOrderProblem& p);
    bool dominated(std::int32_t level, const std::int32_t* items, std::int32_t nf, std::int32_t i,
                   std::int32_t j, double c, const double* pr, const std::int32_t* order);
    double axes_bound(std::int32_t level, std::uint64_t free, const std::int32_t* items,
                      std::int32_t nf, std::int32_t i, std::int32_t j, double c, double thr,
                      TiltInput& tilt);
    double rest_ellipsoid(std::int32_t level, const std::int32_t* items, std::int32_t nf,
                          std::int32_t i, std::int32_t j, double enough);
    void child_sum(std::int32_t level, std::int32_t i, std::int32_t j, double c, double* out) const;
    void free_scatter(std::int32_t level, std::int32_t m, double* out) const;
    double remaining_gain(std::int32_t level, const double* vi, const double* vj,
                          std::int32_t count, double cc2, double lin, double enough,
                          std::int32_t first = 0);
    double ellipsoid_bound(std::int32_t level, std::int32_t i, std::int32_t j, double c, double cc2,
                           std::int32_t mc, double ssn, double lin, double bound, double thr);
    double free_set_bounds(std::int32_t level, const std::int32_t* items, std::int32_t m);
    static void square(const double* a, double* out, std::int32_t d);

    const BestOrderProblem& p_;
    std::int32_t n_, na_, levels_;
    // The node last prepared.
    double lambda_ = 0.0; // bound on the largest eigenvalue of its free items' scatter
    // The same per level: it holds for every child's free items, met after deeper nodes.
    std::vector<double> lambda_at_ = std::vector<double>(levels_ + 1);
    double cc2_ = 0.0; // sum of c^2 over a child's inner positions
    double sqrt_cc2_ = 0.0;
    double sd_pr_ = 0.0; // spread of its free items' projections, square-rooted
    std::vector<double> tmp_;
    std::vector<double> norms_;
    std::vector<std::int32_t> norm_order_, norm_rank_ = std::vector<std::int32_t>(n_);
    std::vector<double> sd_gram_ = std::vector<double>(n_);
    std::vector<double> moments_ = std::vector<double>(static_cast<std::size_t>(levels_ + 1) *
                                                       std::max(na_, 1) * std::max(na_, 1));
    std::vector<double> sums_ =
        std::vector<double>(static_cast<std::size_t>(levels_ + 1) * std::max(na_, 1));
    double moments_allowance_ = 0.0;
    bool ellipsoid_ready_ = false;
    std::vector<double> ell_scatter_ =
        std::vector<double>(static_cast<std::size_t>(std::max(na_, 1)) * std::max(na_, 1));
    std::vector<double> ell_child_s_ = std::vector<double>(std::max(na_, 1)),
                        ell_rest_ = ell_child_s_, ell_zero_ = ell_child_s_;
    std::vector<double> ell_work_ = std::vector<double>(ellipsoid_scratch(std::max(na_, 1)));
    std::vector<double> packed_ = std::vector<double>(static_cast<std::size_t>(n_ + 1) * n_);
    std::vector<double> norm_prefix_[3] = {std::vector<double>(n_ + 1), std::vector<double>(n_ + 1),
                                           std::vector<double>(n_ + 1)};
    std::vector<double> centre_proj_, abs_c_;
    std::int32_t mat_dim_; // the free scatter's largest dimension, min(n, na)
    std::vector<double> mat_, sv_;
    PlaneSweep sweep_, all_sweep_ = PlaneSweep(n_);
    bool all_sweep_ready_ = false;
    std::vector<std::int32_t> axis_sorted_;
    std::vector<double> axis_prefix_ =
        std::vector<double>(static_cast<std::size_t>(std::max(na_, 1)) * (n_ + 1));
    std::vector<std::int32_t> axis_rank_ =
        std::vector<std::int32_t>(static_cast<std::size_t>(std::max(na_, 1)) * n_);
    std::vector<double> axis_lin_ = std::vector<double>(static_cast<std::size_t>(std::max(na_, 1)));
    std::vector<double> child_s_;
    TiltBound tilt_ = TiltBound(p_.v.data(), n_, std::max(na_, 1));
    std::vector<std::int32_t> child_items_ = std::vector<std::int32_t>(n_);
    std::vector<double> box_vc_ =
        std::vector<double>(static_cast<std::size_t>(n_) * std::max(na_, 1));
    std::vector<double> box_proj_ = std::vector<double>(n_);
    std::vector<double> box_centre_ = std::vector<double>(std::max(na_, 1));
    std::vector<double> box_start_ = std::vector<double>(n_);
    // Per level and item: the box's multiplier where its last try at that level ended.
    std::vector<double> box_last_ =
        std::vector<double>(static_cast<std::size_t>(levels_ + 1) * n_, 0.0);
    std::vector<std::int64_t> box_tries_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> box_wins_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> box_cost_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::int64_t box_tries_all_ = 0, box_wins_all_ = 0, box_cost_all_ = 0;
    std::vector<double> box_work_ = std::vector<double>(box_scratch(n_, std::max(na_, 1)));
    std::vector<std::int64_t> tilt_tries_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> tilt_wins_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> tilt_work_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> subtree_cost_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> subtrees_ = std::vector<std::int64_t>(levels_ + 1, 0);
    bool axes_ready_ = false;
    double plane_reach_ = 0.0;
    bool plane_holds_most_;
    std::vector<std::int64_t> axes_tries_ = std::vector<std::int64_t>(levels_ + 1, 0);
    std::vector<std::int64_t> axes_wins_ = std::vector<std::int64_t>(levels_ + 1, 0);
};

} // namespace varandel
