// What the fast exact order searches share: the analysis of one correlation matrix (which
// columns vary, whether the result is known without a search, the proven candidate window, a
// good ordering to start from).
//
// The idea. With x the permuted correlations of one reference column and y the positions, the
// literal fit's sum of squares is mathematically Syy - Sxy^2 / Sxx, where Syy and Sxx do not depend
// on the ordering. The searches therefore maximise the screen score
//     G(P) = sum_r Sxy_r(P)^2 / Sxx_r
// (computed from exact integer Sxy values, see below), keep every ordering whose G lies within a
// proven window of the best G, and re-score exactly those with the literal `linfit` in sequence
// order and the literal rule (strict less, first met). The window covers the rounding of the
// literal single-precision computation, so the ordering that the literal search returns is always
// among the re-scored ones, and the literal rule then picks it.
#pragma once

#include <cstdint>
#include <vector>

#include "order_search/literal_best.h"
#include "order_search/order_rank.h"

namespace varandel {

// How a matrix is to be searched.
enum class Prepared {
    literal,       // only the literal search can be trusted (too few items, unprovable columns)
    none_accepted, // every total is NaN or infinite: no ordering is accepted
    all_equal,     // every ordering has the same total (no column varies): the identity decides
    search,        // a fast search applies with the window below
};

// One correlation matrix made ready for the fast searches. Items (test markers, rows of DATA)
// are 0-based here; orderings are arrays of items by position.
struct BestOrderProblem {
    Prepared kind = Prepared::literal;
    std::int32_t n = 0;    // number of items (ntest)
    std::int32_t nref = 0; // columns of DATA (negative counts as 0)
    const float* data = nullptr;
    std::int32_t na = 0; // columns that vary between items; the others add a constant
    // xq[a * n + i]: item i's value in varying column a, scaled by a power of two and rounded
    // to an integer small enough that every doubled Sxy (sum of (2w - n + 1) * xq) is exact in
    // a double.
    std::vector<double> xq;
    std::vector<double> weight; // G = sum_a weight[a] * S_a^2 with S_a the doubled integer Sxy
    // The same on a coarser grid whose doubled Sxy stay exact integers in single precision, and
    // the score Gf = sum_a weight_f[a] * S_a^2 formed in single precision: the enumeration's
    // first screen, 16 lanes to a 512-bit register. Its window also covers the coarse grid.
    std::vector<float> xf;
    std::vector<float> weight_f;
    double window_f = 0.0; // first screen: Gf >= (largest G seen) - window_f
    // v[i * na + a]: item i's centred, unit-spread values over the varying columns, turned to
    // the principal axes of all items (largest spread first) when strong; gram[i * n + j] =
    // <v_i, v_j>.
    // plane[2 i + k]: the first two of them (0 where there are fewer). The screen score is
    // ||sum_w c_w v_P(w)||^2 up to the window's allowance; only the branch-and-bound bounds and
    // the start use these.
    std::vector<double> v;
    std::vector<double> plane;
    std::vector<double> gram;
    double window = 0.0; // candidates: G >= (largest G seen) - window
    double slack = 0.0;  // absolute allowance for the rounding of bounds computed in doubles
    double sum_syy = 0.0;
    double sum_k = 0.0;              // the constant columns' sums of squares
    double delta = 0.0;              // bound on |G - sum Sxy^2 / Sxx| for every ordering
    double total_error = 0.0;        // bound on |literal total - exact total| for every ordering
    std::vector<std::int32_t> start; // a good ordering to start from, and its G
    double g_start = 0.0;
    bool strong = false;      // see best_order_prepare
    bool merge_twins = true;  // branch and bound: see BestOrderOptions
    bool every_bound = false; // branch and bound: every strong bound at every child (tests)
    bool tilt_bound = true;   // branch and bound: see BestOrderOptions
    bool box_bound = true;    // branch and bound: see BestOrderOptions
};

// Analyses DATA (ntest x nref, one reference column contiguous). strong: also the principal
// axes, the thorough start and, in branch and bound, the plane bound and the interchange test;
// they repay their cost from about 13 test markers on.
BestOrderProblem best_order_prepare(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                    bool strong = false);

// Settles every kind but search: the literal search (perm_tj; beyond its limit a
// std::domain_error, since no exact result can be promised), no acceptance, or the identity.
// Returns false, touching nothing, for kind search.
bool best_order_settle(const BestOrderProblem& problem, float* SSQ_BEST, float& best,
                       std::int32_t* TEST_ORDER);

// The screen score G of an ordering (items by position), exactly as the searches compute it.
double screen_score(const BestOrderProblem& problem, const std::int32_t* order);

// A screen score below which no ordering of a prepared problem (kind search) has a literal total
// at most `total`: a search for such orderings prunes every subtree bounded below it.
double screen_floor(const BestOrderProblem& problem, float total);

// Counters of one fast search, for tests and benchmarks.
struct BestOrderStats {
    std::int64_t candidates = 0; // orderings re-scored literally
    std::int64_t nodes = 0;      // branch and bound: nodes expanded
    std::int64_t busiest = 0;    // branch and bound: nodes expanded by the busiest thread
    Prepared kind = Prepared::literal;
};

} // namespace varandel
