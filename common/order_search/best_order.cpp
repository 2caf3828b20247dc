/*
 * Routes the best-order search to one engine and checks each engine's test-marker limit before any
 * work. best_order checks the vector path and the limit, then clears the counters and progress. It
 * runs the literal search directly for the reference engine. Otherwise it prepares the problem,
 * returns early when best_order_settle decides it, and runs the enumeration, direction search or
 * branch and bound into a LiteralBest, which alone writes the outputs. best_total_at_most answers
 * only whether the best total reaches a given value, and best_order_share and best_order_slice
 * split one search among workers through a WorkShare.
 */
#include "order_search/best_order.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "order_search/best_order_bnb.h"
#include "order_search/direction_search.h"
#include "order_search/perm_tj.h"

namespace varandel {

// Matching is exact and case-sensitive, so "Auto" or "BNB" returns false and engine keeps its
// value.
bool parse_engine(std::string_view text, Engine& engine) {
    for (Engine e :
         {Engine::automatic, Engine::reference, Engine::enumerate, Engine::bnb, Engine::directions})
        if (text == engine_name(e)) {
            engine = e;
            return true;
        }
    return false;
}

std::string_view engine_name(Engine engine) {
    switch (engine) {
    case Engine::automatic:
        return "auto";
    case Engine::reference:
        return "reference";
    case Engine::enumerate:
        return "enumerate";
    case Engine::bnb:
        return "bnb";
    case Engine::directions:
        return "directions";
    }
    // Reached only for a value outside the enumerators; the empty name matches none that
    // parse_engine tries.
    return "";
}

namespace {

// Automatic takes branch and bound's limit, so its limit message names the branch-and-bound
// search.
std::int32_t engine_limit(Engine engine) {
    switch (engine) {
    case Engine::reference:
        return perm_tj_max_ntest;
    case Engine::enumerate:
        return enumerate_max_ntest;
    case Engine::automatic:
    case Engine::bnb:
    case Engine::directions:
        return bnb_max_ntest;
    }
    return 0;
}

// The engine that searches: the asked one, or the automatic choice; refused beyond its limit.
Engine engine_for(Engine engine, std::int32_t nref, std::int32_t ntest) {
    // The limit is checked against the engine as asked, before automatic is turned into a concrete
    // engine.
    const std::string limit = best_order_limit_message(engine, ntest);
    if (!limit.empty()) throw std::invalid_argument(limit);
    return engine == Engine::automatic ? best_order_automatic_choice(nref, ntest) : engine;
}

// Whether the preparation adds the strong bounds, which only the bounded searches use.
bool strong_bounds(Engine engine, BnbBounds bounds, std::int32_t nref, std::int32_t ntest) {
    // Example: bnb with automatic bounds, nref 3 and ntest 12 gives true; enumerate or reference
    // gives false whatever the bounds.
    return (engine == Engine::bnb || engine == Engine::directions) &&
           (bounds == BnbBounds::strong || bounds == BnbBounds::every ||
            (bounds == BnbBounds::automatic && bnb_strong_bounds_pay(nref, ntest)));
}

// best_order's outputs, for the routines that call it for its decision alone.
struct Outputs {
    Outputs(std::int32_t nref, std::int32_t ntest)
        : ssq(static_cast<std::size_t>(std::max(nref, 0))),
          order(static_cast<std::size_t>(std::max(ntest, 0)), 0) {}
    // The sentinel means nothing was accepted, so the answer is false then, even for a larger
    // observed total.
    bool at_most(float observed) const { return best < 2147483648.0f && best <= observed; }
    std::vector<float> ssq;
    std::vector<std::int32_t> order;
    float best = 2147483648.0f;
};

} // namespace

bool bnb_strong_bounds_pay(std::int32_t nref, std::int32_t ntest) {
    // Example: nref 3, ntest 12 gives true; nref 4, ntest 12 gives false; any nref with ntest 13
    // gives true.
    return ntest >= 13 || (ntest >= 12 && nref <= 3);
}

Engine best_order_automatic_choice(std::int32_t nref, std::int32_t ntest) {
    // The order of the tests matters. nref 2, ntest 14 gives directions, but ntest 13 fails the 14
    // mark and, being above 8, gives bnb. nref 9, ntest 7 gives bnb; nref 8, ntest 8 gives
    // enumerate.
    if (ntest <= 4) return Engine::reference;
    if (nref <= 3 && ntest >= (nref == 3 ? 11 : 14)) return Engine::directions;
    if (ntest <= 6 || (ntest <= 8 && nref <= 8)) return Engine::enumerate;
    return Engine::bnb;
}

std::string best_order_limit_message(Engine engine, std::int32_t ntest) {
    // The literal search's limit and message come from perm_tj itself.
    if (engine == Engine::reference) return perm_tj_limit_message(ntest);
    const std::int32_t limit = engine_limit(engine);
    if (ntest <= limit) return {};
    return std::string(engine == Engine::enumerate    ? "the enumerating search"
                       : engine == Engine::directions ? "the direction search"
                                                      : "the branch-and-bound search") +
           " handles at most " + std::to_string(limit) + " test markers (" + std::to_string(ntest) +
           " given)";
}

void best_order(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER,
                const BestOrderOptions& options) {
    // The path is checked first, so a missing instruction set throws even within the engine's
    // limit.
    if (!simd_path_available(options.path))
        throw std::invalid_argument("this processor lacks the requested vector instructions");
    engine = engine_for(engine, nref, ntest);
    // The reset comes before the reference branch, so the literal search leaves the counters and
    // progress at their cleared values.
    if (options.stats != nullptr) *options.stats = BestOrderStats{};
    if (options.progress != nullptr) clear_search_progress(*options.progress);
    if (engine == Engine::reference) {
        perm_tj(DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER);
        return;
    }
    // Strong bounds are asked for only for bnb and directions; the other engines get the plain
    // preparation.
    BestOrderProblem p =
        best_order_prepare(DATA, nref, ntest, strong_bounds(engine, options.bounds, nref, ntest));
    p.merge_twins = options.merge_twins;
    p.every_bound = options.bounds == BnbBounds::every;
    p.tilt_bound = options.tilt_bound;
    p.box_bound = options.box_bound;
    if (options.stats != nullptr) options.stats->kind = p.kind;
    // When settle returns true, no search runs and the outputs are left as it wrote them.
    if (best_order_settle(p, SSQ_BEST, best, TEST_ORDER)) return;
    LiteralBest literal(DATA, nref, ntest);
    if (engine == Engine::enumerate) {
        const std::int64_t c = enumerate_search(p, options.path, options.threads, literal);
        if (options.stats != nullptr) options.stats->candidates = c;
    } else if (engine == Engine::bnb || !direction_search(p, literal, options.stats)) {
        bnb_search(p, options.threads, literal, options.stats, options.progress);
    }
    literal.write(SSQ_BEST, best, TEST_ORDER);
}

bool best_total_at_most(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                        float observed, BestOrderStats* stats) {
    engine = engine_for(engine, nref, ntest);
    if (stats != nullptr) *stats = BestOrderStats{};
    Outputs out(nref, ntest);
    // The enumeration and the literal search gain nothing from a bound; nor does a total that
    // every accepted ordering meets.
    if ((engine != Engine::bnb && engine != Engine::directions) || !(observed < 2147483648.0f)) {
        best_order(engine, DATA, nref, ntest, out.ssq.data(), out.best, out.order.data(),
                   BestOrderOptions{1, SimdPath::automatic, stats});
        return out.at_most(observed);
    }
    const BestOrderProblem p = best_order_prepare(
        DATA, nref, ntest, strong_bounds(engine, BnbBounds::automatic, nref, ntest));
    if (stats != nullptr) stats->kind = p.kind;
    if (best_order_settle(p, out.ssq.data(), out.best, out.order.data()))
        return out.at_most(observed);
    // Kept below the ceiling: exactly the totals at most `observed`.
    LiteralBest literal(DATA, nref, ntest, std::nextafter(observed, 2147483648.0f));
    // The prepared start ordering is offered first; if it alone is accepted, the answer is true
    // without any search.
    literal.offer_either(p.start.data());
    if (literal.accepted()) return true;
    const double floor = screen_floor(p, observed);
    // A true return from the direction search ends the call; otherwise branch and bound runs
    // unless literal has already accepted.
    if (engine == Engine::directions && direction_search_accepting(p, floor, literal, stats))
        return literal.accepted();
    if (!literal.accepted()) bnb_search_accepting(p, floor, literal, stats);
    return literal.accepted();
}

void best_order_share(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                      WorkShare& share, LiteralBest& decision, ScreenBest* screen) {
    engine = engine_for(engine, nref, ntest);
    const BestOrderProblem p =
        engine == Engine::reference
            ? BestOrderProblem{}
            : best_order_prepare(DATA, nref, ntest,
                                 strong_bounds(engine, BnbBounds::automatic, nref, ntest));
    // With nothing to split, listed(0) leaves every share but the first with no work, and the
    // first offers the whole result.
    if (engine == Engine::reference || p.kind != Prepared::search) {
        share.listed(0);
        if (!share.first()) return;
        // The whole search's result, offered as the one candidate.
        Outputs out(nref, ntest);
        if (engine == Engine::reference)
            perm_tj(DATA, nref, ntest, out.ssq.data(), out.best, out.order.data());
        else
            best_order_settle(p, out.ssq.data(), out.best, out.order.data());
        // out.order starts all zero and is written only when an ordering is accepted, so a zero
        // first entry means none was.
        if (ntest < 1 || out.order[0] == 0) return; // nothing accepted
        const OrderRank rank = tj_rank(out.order.data(), ntest);
        // The rank is taken on the one-based order; offer then gets it zero-based, e.g. {2,1,3}
        // becomes {1,0,2}.
        for (std::int32_t& item : out.order) --item;
        decision.offer(out.order.data(), rank);
        return;
    }
    if (engine == Engine::enumerate) {
        share.listed(0);
        if (share.first()) enumerate_search(p, SimdPath::automatic, 1, decision);
        return;
    }
    if (engine == Engine::directions) {
        LiteralBest own(DATA, nref, ntest);
        // Every share tries the direction search into its own LiteralBest; only the first merges
        // it, so its result is counted once.
        if (direction_search(p, own)) {
            share.listed(0);
            if (share.first()) decision.merge(own);
            return;
        }
    }
    // Branch and bound is the only search whose work is dealt out through share.
    bnb_search_share(p, share, decision, screen);
}

namespace {

// Slice `slice` of `slices`: every slices-th item from the slice's own.
class Slice final : public WorkShare {
  public:
    // A negative slice starts at item 0, and slices below 1 count as 1. Example: Slice(1, 3) over
    // 10 items gives 1, 4, 7.
    Slice(int slice, int slices)
        : at_(static_cast<std::size_t>(std::max(slice, 0))),
          step_(static_cast<std::size_t>(std::max(slices, 1))), first_(slice == 0) {}
    bool first() const override { return first_; }
    void listed(std::size_t count) override { count_ = count; }
    // Returns false until listed has set count_, because count_ starts at 0.
    bool next(std::size_t& item) override {
        if (at_ >= count_) return false;
        item = at_;
        at_ += step_;
        return true;
    }

  private:
    std::size_t at_, step_, count_ = 0;
    bool first_;
};

} // namespace

void best_order_slice(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                      int slice, int slices, LiteralBest& decision, ScreenBest* screen) {
    Slice share(slice, slices);
    best_order_share(engine, DATA, nref, ntest, share, decision, screen);
}

void best_order(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) {
    best_order(engine, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER, BestOrderOptions{});
}

void best_order_parallel(Engine engine, const float* DATA, std::int32_t nref, std::int32_t ntest,
                         float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER, int threads,
                         SearchProgress* progress) {
    BestOrderOptions options;
    // Thread counts below 1 are raised to 1, which runs the search without a parallel region of
    // its own.
    options.threads = std::max(threads, 1);
    options.progress = progress;
    best_order(engine, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER, options);
}

} // namespace varandel
