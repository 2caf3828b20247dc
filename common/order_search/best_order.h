// The best-order search with a choice of engine. Every engine has perm_tj's contract and gives
// perm_tj's result bit for bit, ties included: the same ordering, best total and per-reference
// sums; SSQ_BEST and TEST_ORDER are written only when an ordering is accepted, and best is
// 2147483648.0 when none is.
//   reference  the literal search (perm_tj)
//   enumerate  every ordering, scored incrementally in SIMD lanes (up to 16 test markers)
//   bnb        exact branch and bound (up to 64 test markers)
//   directions exact search over the sorting direction where at most 3 reference columns vary
//              (up to 64 test markers); branch and bound otherwise
//   automatic  per call the fastest of these for the size; the literal search where exactness
//              cannot be proven (ntest <= 2, a column too close to constant, values far out of
//              range). Beyond the literal limit (20) such a matrix raises std::domain_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "order_search/best_order_enumerate.h"
#include "order_search/best_order_prepare.h"
#include "order_search/search_progress.h"

namespace varandel {

enum class Engine { automatic, reference, enumerate, bnb, directions };

// The names auto, reference, enumerate, bnb and directions; false (engine untouched) for any other
// text.
bool parse_engine(std::string_view text, Engine& engine);
std::string_view engine_name(Engine engine);

// Empty when the engine handles ntest test markers; otherwise a message naming the limit.
std::string best_order_limit_message(Engine engine, std::int32_t ntest);

// The engine that automatic runs for a size (measured crossovers): the literal search itself up
// to 4 test markers (a few microseconds, less than the analysis the fast searches start with),
// the direction search with at most 3 reference markers from 11 test markers on (14 with at
// most 2), otherwise the enumeration up to 6 (8 with at most 8 reference markers) and branch and
// bound above. It still falls back to the literal search where the fast searches cannot prove
// exactness.
Engine best_order_automatic_choice(std::int32_t nref, std::int32_t ntest);

// DATA: ntest x nref correlations, one reference column contiguous. Safe to call from many
// threads at once, each with its own outputs.
void best_order(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER);

// The same result, with the work of this one call shared by `threads` threads of an OpenMP
// parallel region of its own. For jobs with fewer combinations than threads; call it from outside
// any parallel region. `progress` as in BestOrderOptions.
void best_order_parallel(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                         float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER, int threads,
                         SearchProgress* progress = nullptr);

// Whether the best total that best_order writes is at most `observed` (false when no ordering is
// accepted): the same answer as comparing best_order's, found faster by the bounded searches,
// which skip every part of the search that cannot hold such an ordering and stop at the first
// one they meet. For tests that only ask whether anything beats a given total.
bool best_total_at_most(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                        float observed, BestOrderStats* stats = nullptr);

// One slice of the search of one combination, for sharing a combination among threads or
// processes that do not share memory: slices 0 .. slices - 1 each offer their part of the
// candidates to `decision` (a LiteralBest of DATA, nref, ntest); their decisions merged
// (LiteralBest::merge) and written give best_order's result. Only branch and bound is split, its
// work items (the root's grandchildren) dealt out in turn; the other searches run whole in slice
// 0 (the direction search when it settles the matrix, which takes milliseconds, is tried by every
// slice). Throws as best_order does.
// `screen`, when given, is shared with the other slices of the same search running at the same
// time, on other threads or, raised from outside with what others found, in other processes: a
// better ordering found by one prunes the others' subtrees. Any value it holds must be the screen
// score of some ordering of DATA (what a slice raises it to); then the decision is the same
// whatever it holds and whenever it rises. Start it below any score (-infinity).
void best_order_slice(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                      int slice, int slices, LiteralBest& decision, ScreenBest* screen = nullptr);

// The same with branch and bound's work items handed out by `share` as the search runs, so that
// shares that finish early take more; the first share runs what is not split.
void best_order_share(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                      WorkShare& share, LiteralBest& decision, ScreenBest* screen = nullptr);

// How one search runs: on how many threads (more than 1: an OpenMP parallel region of its own,
// so call it from outside any), on which vector path (the enumeration), where its counters go,
// and where it shows how far it has come for a watching thread (`progress`: cleared when the
// search starts; only branch and bound lists parts, the other searches leave it at nothing).
// Branch and bound's bounds: the plain ones, the strong ones (plane bound, interchange test,
// thorough start) or, automatically, the faster for the size; `every`: the strong ones, each
// tried at every child it applies to, where the search otherwise leaves out those that rarely
// prune (for tests).
enum class BnbBounds { automatic, plain, strong, every };

struct BestOrderOptions {
    int threads = 1;
    SimdPath path = SimdPath::automatic;
    BestOrderStats* stats = nullptr;
    BnbBounds bounds = BnbBounds::automatic;
    SearchProgress* progress = nullptr;
    // Branch and bound visits one ordering of each series of twins (see twins.h); false: every
    // ordering, each offered alone, for tests that compare the two.
    bool merge_twins = true;
    // Branch and bound bounds children along the plane's near sorts (tilt_bound.h); false:
    // not, for tests that compare the two.
    bool tilt_bound = true;
    // Branch and bound bounds the children it is about to search by the box that every
    // coefficient keeps (box_bound.h); false: not, for tests that compare the two.
    bool box_bound = true;
};

// Whether automatic bounds are the strong ones: from 13 test markers on, from 12 with at most
// 3 reference markers (measured crossovers).
bool bnb_strong_bounds_pay(std::int32_t nref, std::int32_t ntest);

// best_order with explicit options: the tests and benchmarks pin a vector path or read counters.
// Throws std::invalid_argument beyond the engine's limit or for a path this processor lacks.
void best_order(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER,
                const BestOrderOptions& options);

} // namespace varandel
