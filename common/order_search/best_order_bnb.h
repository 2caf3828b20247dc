// The exact branch-and-bound search: its traversal. With v_i the centred, unit-spread vector of
// item i over the varying columns and c_w = w - (n - 1) / 2 (positions w = 0..n-1), the screen
// score of an ordering is ||sum_w c_w v_P(w)||^2. Positions are filled in pairs from the outside
// in ((0, n-1), (1, n-2), ...), with item(0) < item(n-1) at the root so that each ordering and
// its reverse (same score) are met once. Each node's children are bounded (bnb_node_bounds) and
// expanded best bound first; subtrees whose bound falls below (best - window) are pruned, and
// every leaf in the window is mapped to the scored half and re-scored literally. The work can
// be shared among threads or cut into slices at the root's grandchildren.
#pragma once

#include <cstdint>

#include "order_search/best_order_prepare.h"
#include "order_search/search_progress.h"

namespace varandel {

inline constexpr std::int32_t bnb_max_ntest = order_rank_max_n;

// Searches a prepared problem (kind search) on `threads` threads (the root's subtrees are shared
// out; call from outside any parallel region when threads > 1) and leaves the literal decision
// in `literal`. `progress`, when given, counts the parts as they finish: the work items on
// several threads, the root's children on one.
void bnb_search(const BestOrderProblem& problem, int threads, LiteralBest& literal,
                BestOrderStats* stats = nullptr, SearchProgress* progress = nullptr);

// Whether `literal` accepts any ordering (a LiteralBest with a ceiling asks whether any literal
// total lies below it): the same search on the calling thread, started at the screen score
// `floor` (see screen_floor) and stopped at the first ordering accepted.
void bnb_search_accepting(const BestOrderProblem& problem, double floor, LiteralBest& literal,
                          BestOrderStats* stats = nullptr);

// A share of the same search, on the calling thread: the root's grandchildren that `share` hands
// it. The shares' decisions merged give bnb_search's. `shared`, when given, is the largest screen
// score of shares searched at the same time (see best_order_share).
void bnb_search_share(const BestOrderProblem& problem, WorkShare& share, LiteralBest& literal,
                      ScreenBest* shared = nullptr);

} // namespace varandel
