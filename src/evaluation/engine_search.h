// The search routines of an engine, as the evaluation loop calls them.
#pragma once

#include "evaluation/evaluation_loop.h"
#include "order_search/best_order.h"
#include "resampling/permutation_test.h"

namespace varandel {

// One for a combination on one thread, one that shares a combination's work among all threads
// (none for the literal search), and one that only asks whether a matrix's best total is at most
// a given one (the permutation test).
struct EngineSearch {
    SearchRoutine each;
    SharedSearchRoutine shared;
    NullQuestion at_most;
};

EngineSearch engine_search(Engine engine);

} // namespace varandel
