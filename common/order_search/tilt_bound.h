// A bound on the completions of a branch-and-bound child that follows the axes beyond the plane
// along the sorts near the plane's best, where the bound by axes counts them over every ordering.
//
// With x(P) = s + sum_q c_q v_P(q) (c_q = q - (m - 1) / 2) the child's best score is the square of
// max over unit u of u . x(P) over the orderings P. Write u = cos t a + sin t b, a a unit
// direction in the plane of the first two axes, b one in the further axes, t in [0, pi/2]. For
// any ordering S (linear coefficients), u . r(P) = u . r(S) - sum over the pairs that P orders
// otherwise than S (k before l in S) of u . (v_l - v_k); with g = a . (v_l - v_k) in the plane
// and d = ||v_l - v_k|| in the further axes, each such term is at most max(0, d sin t - g cos t).
// Taking for S the sort along a (all g >= 0), only pairs nearly tied along a add anything at
// small t, and the sort's own part is cos t a . x_P(S) + sin t ||x_Q(S)||: near the plane's best
// direction that is the sort's score and a few units, where the bound by axes adds the further
// axes' largest over every ordering. The plane's directions are cut at the pairs' events into
// cells of one sort each, within the arc where the plane's part may reach; each cell is bounded
// over t in closed form (a sum of sinusoids, piece by piece), only over the tilts where the parts
// apart, cos t A + sin t sqrt(rest) (rest: the further axes' largest), may reach.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

class TiltBound {
  public:
    // The n items' vectors v[item * na ..] (the plane first; na at least 3, n at most 64), kept
    // by reference: their pairs and events are prepared once, when first needed.
    TiltBound(const double* v, std::int32_t n, std::int32_t na);

    // Whether some ordering of the m `items` (ascending) with the offset s may score at least
    // `need`. rest: a bound on ||x_Q||^2 over those orderings (the further axes' part); reach:
    // one on a . r_P over them for any unit a in the plane. False proves that none does.
    bool may_reach(const std::int32_t* items, std::int32_t m, const double* s, double plane,
                   double rest, double reach, double need);

    // The work done so far, in pairs and items met: what the search weighs against its wins.
    std::int64_t work() const { return work_; }

  private:
    // A pair's event: where the plane's direction is normal to its difference. Of all items: its
    // turn_key from the first axis and the pair by number (e < f); of a child's: from the arc's
    // start, and the pair by index in the child's list.
    struct Event {
        double at;
        double ux, uy; // the direction itself
        std::int32_t e, f;
    };
    struct Active {
        double r, g, d; // r: tan t where the pair starts to add
    };
    void prepare_all();
    void sort_at(double c, double s);
    void set_sum(const double* s);
    void set_place(std::int32_t q);
    void set_slot(std::int32_t q);
    double turn_from_start(double x, double y) const; // turn_key of (x, y) from the arc's start
    // Where all items' pair data hold the pair of the child's items e < f (by index).
    std::size_t pair_at(std::int32_t e, std::int32_t f) const {
        return static_cast<std::size_t>(index_[e]) * n_ + index_[f];
    }
    // A cell's two ends: their unit directions, and their turn_keys from the arc's start.
    struct Ends {
        double clo, slo, chi, shi, from, to;
    };
    bool cell_may_reach(const Ends& ends, double need);

    const double* v_;
    std::int32_t n_, na_, m_ = 0;
    std::int64_t work_ = 0;
    // Of all items, per pair (k < l, at k * n + l): its difference in the plane, that
    // difference's squared norm and its distance in the further axes (these two also at
    // l * n + k); and the pairs' events ascending.
    std::vector<double> all_px_, all_py_, all_pn2_, all_d_;
    std::vector<Event> all_events_;
    bool prepared_ = false;
    // For the child at hand: the arc's start (direction and turn_key), the tilts bounded,
    // sqrt(rest), and its largest pair distances in the plane and in the further axes.
    double start_c_ = 1.0, start_s_ = 0.0, start_key_ = 0.0;
    double t_lo_ = 0.0, t_hi_ = 0.0, tan_hi_ = 0.0, rest_root_ = 0.0, widest_ = 0.0,
           farthest_ = 0.0;
    std::vector<std::int32_t> order_, pos_;
    std::vector<double> x_;
    std::vector<double> keys_; // the sort's items along the cell's two ends
    // By position in the sort: the item (its number), its plane coordinates, and the difference
    // to the next item in the plane with its squared norm (kept with the sort, read in order per
    // cell).
    std::vector<std::int32_t> sid_;
    std::vector<double> sx_, sy_, slot_dx_, slot_dy_, slot_n2_;
    std::vector<Event> events_;
    std::vector<Active> active_, sorted_;     // the pairs that may add; sorted_: by span
    std::vector<std::int32_t> span_;          // per pair that may add: its span of tilts
    std::vector<std::int32_t> index_, local_; // local_: an item's index in the child's list
};

} // namespace varandel
