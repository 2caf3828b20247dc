// The exact search for items in at most three dimensions (at most 3 varying columns), over the
// sorting direction instead of the positions.
//
// With v_i the items' centred, unit-spread vectors (padded to 3 coordinates) and c_w = w - (n-1)/2,
// an ordering's score is F(P) = ||r(P)||^2, r(P) = sum_w c_w v_P(w). For a unit direction theta
// let h(theta) = max_P theta . r(P), reached by the sort of the items by theta . v (rearrangement
// inequality). Every ordering P has F(P) <= h(theta_P)^2 at theta_P = r(P) / ||r(P)||, and P
// differs from the sort by theta_P only in pairs (a, b) inverted against that sort, whose
// |theta_P . (v_a - v_b)| add up to at most sqrt(F*) - sqrt(F(P)) (F* the largest score): the
// sort scores at least (||r(P)|| + that sum)^2. So an ordering within the window of the best
// inverts only pairs nearly tied along its own direction.
//
// The search splits the half sphere into cones spanned by three integer vectors (exact sums when
// split), bounds h over a cone by its corners (h is convex and positively homogeneous) and drops
// cones whose bound falls below the window. A pair is fixed in a cone when theta . (v_b - v_a)
// keeps its sign with a margin beyond the largest allowed near tie everywhere in it; a cone
// whose unfixed pairs are few enough has its orderings enumerated: every ordering that keeps
// the fixed pairs in order, each scored exactly and offered to the literal decision when in the
// window. Every ordering of the window lies in the cone of its own direction (or of the opposite
// one, where its reverse lies), so all are offered.
#pragma once

#include "order_search/best_order_prepare.h"

namespace varandel {

// Searches a prepared problem (kind search, at most 3 varying columns) and leaves the literal
// decision in `literal`. Returns false where the cones cannot be narrowed enough (items nearly
// tied along too many directions, as with many repeated items) or there are more than 3 varying
// columns; the caller then runs another exact search into the same decision (the candidates
// offered so far are real orderings, and extra candidates never change the literal decision).
bool direction_search(const BestOrderProblem& problem, LiteralBest& literal,
                      BestOrderStats* stats = nullptr);

// The same search asking only whether `literal` (one with a ceiling) accepts any ordering: cones
// whose screen scores all lie below `floor` (see screen_floor) are dropped, and the search ends
// at the first ordering accepted. Returns false as direction_search does.
bool direction_search_accepting(const BestOrderProblem& problem, double floor, LiteralBest& literal,
                                BestOrderStats* stats = nullptr);

} // namespace varandel
