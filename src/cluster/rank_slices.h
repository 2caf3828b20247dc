// A job of fewer combinations than ranks: every rank searches a share of each combination, the
// slices of the search, and rank 0 merges the decisions into the combination's row. Only the
// work lives here; the sending is the MPI build's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cluster/rank_messages.h"
#include "evaluation/evaluation_loop.h"
#include "order_search/literal_best.h"
#include "tables/table.h"

namespace varandel {

// Whether the ranks share each combination instead of taking whole ones: with fewer combinations
// than ranks (as the threads of one process share a combination when there are fewer than
// threads), where the engine's search can be sliced (the literal search cannot).
bool ranks_share_combinations(std::int32_t ncomb, int ranks, Engine engine);

// Combination c's number and rows of CREF and CTEST.
SharedCombination shared_combination(std::int32_t c, const Table<std::int32_t>& CREF,
                                     const Table<std::int32_t>& CTEST);

// The combination's correlation matrix (ntest x nref), with the random values of combination
// shared.comb, as the evaluation loop computes it.
std::vector<float> shared_combination_matrix(const RankJob& job, const Table<float>& RAWDATA,
                                             const SharedCombination& shared);

// Rank `rank`'s share of the search of CORRMATRIX: the search is cut into ranks x job.threads
// slices, the rank takes the job.threads consecutive ones from rank x job.threads and searches
// them on its threads; their decisions merged in slice order. `screen` is the largest screen
// score of the search, shared by the rank's slices and raised from outside with the other ranks'
// (best_order_slice). The decision reads CORRMATRIX, which must outlive it. Throws as best_order
// does.
LiteralBest search_rank_slices(const RankJob& job, const std::vector<float>& CORRMATRIX, int rank,
                               int ranks, ScreenBest& screen);

// Rank 0's merge: its own decision, then those of ranks 1, 2, ... as the ranks sent them
// (decision_bytes), written to row shared.comb of SSQDATA and ORDERDATA as the evaluation loop
// writes a row, and marked finished in `progress`, where the checkpoint and the progress meter
// see it. Throws std::runtime_error for a damaged decision.
void store_shared_decision(LiteralBest& own, const std::vector<std::string>& others,
                           std::int32_t comb, Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                           LoopProgress& progress);

} // namespace varandel
