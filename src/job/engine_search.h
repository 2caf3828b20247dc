// The search routines of an engine, as the evaluation loop calls them.
#pragma once

#include "job/evaluation_loop.h"
#include "order_search/best_order.h"

namespace varandel {

// One for a combination on one thread, one that shares a combination's work among all threads
// (none for the literal search).
struct EngineSearch {
    SearchRoutine each;
    SharedSearchRoutine shared;
};

EngineSearch engine_search(Engine engine);

} // namespace varandel
