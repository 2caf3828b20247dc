/*
 * Maps an Engine to its three routines: the per-combination search, the search shared among
 * threads, and the at-most question. Each template wrapper fixes the engine as a template
 * argument, which gives one plain function per engine.
 */
#include "evaluation/engine_search.h"

#include "order_search/perm_tj.h"

namespace varandel {

namespace {

template <Engine E>
void search_each(const float* DATA, std::int32_t nref, std::int32_t ntest, float* SSQ_BEST,
                 float& best, std::int32_t* TEST_ORDER) {
    best_order(E, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER);
}

template <Engine E>
void search_shared(const float* DATA, std::int32_t nref, std::int32_t ntest, float* SSQ_BEST,
                   float& best, std::int32_t* TEST_ORDER, int threads, SearchProgress* progress) {
    best_order_parallel(E, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER, threads, progress);
}

template <Engine E>
bool search_at_most(const float* DATA, std::int32_t nref, std::int32_t ntest, float observed) {
    return best_total_at_most(E, DATA, nref, ntest, observed);
}

} // namespace

EngineSearch engine_search(Engine engine) {
    switch (engine) {
    case Engine::reference:
        // The reference engine searches with perm_tj and has no shared routine, so the evaluation
        // loop never splits one of its combinations across threads.
        return {perm_tj, nullptr, search_at_most<Engine::reference>};
    case Engine::enumerate:
        return {search_each<Engine::enumerate>, search_shared<Engine::enumerate>,
                search_at_most<Engine::enumerate>};
    case Engine::bnb:
        return {search_each<Engine::bnb>, search_shared<Engine::bnb>, search_at_most<Engine::bnb>};
    case Engine::directions:
        return {search_each<Engine::directions>, search_shared<Engine::directions>,
                search_at_most<Engine::directions>};
    case Engine::automatic:
        break;
    }
    // Automatic, and any value outside the listed cases, falls through to the automatic wrappers.
    return {search_each<Engine::automatic>, search_shared<Engine::automatic>,
            search_at_most<Engine::automatic>};
}

} // namespace varandel
