// A good ordering to start the exact searches from: the higher its screen score, the more the
// searches prune from the outset.
#pragma once

#include "order_search/best_order_prepare.h"

namespace varandel {

// Sets problem.start and problem.g_start (kind search, v, plane and gram filled) to the best of
// iterated sorting from several directions (sort by a direction, take the ordering's own vector
// as the next direction); when thorough also of the best sort by a direction in the plane of the
// two leading axes, and each improved by exchanging pairs of items while that gains.
void best_order_start(BestOrderProblem& problem, bool thorough);

} // namespace varandel
