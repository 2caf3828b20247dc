// A job of fewer combinations than ranks: every rank searches a share of each combination, work
// items it claims as the search runs, and rank 0 merges the decisions into the combination's row.
// Only the work lives here; the sending is the MPI build's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cluster/rank_messages.h"
#include "evaluation/evaluation_loop.h"
#include "order_search/literal_best.h"
#include "tables/table.h"

namespace varandel {

// Whether the ranks share each combination instead of taking whole ones: with fewer combinations
// than ranks (as the threads of one process share a combination when there are fewer than
// threads), where the engine's search can be split (the literal search cannot).
bool ranks_share_combinations(std::int32_t ncomb, int ranks, Engine engine);

// Combination c's number and rows of CREF and CTEST.
SharedCombination shared_combination(std::int32_t c, const Table<std::int32_t>& CREF,
                                     const Table<std::int32_t>& CTEST);

// The combination's correlation matrix (ntest x nref), with the random values of combination
// shared.comb, as the evaluation loop computes it.
std::vector<float> shared_combination_matrix(const RankJob& job, const Table<float>& RAWDATA,
                                             const SharedCombination& shared);

// A rank's share of the work items of a combination's search, claimed as the search runs. Each
// round with the other ranks (the MPI build's), the rank asks for wanted() items; every rank
// learns all the requests and grants them alike in rank order from one cursor (grant()), so that
// every item goes to exactly one rank and no rank keeps a counter for the others. The rank's
// search threads take their items from here, waiting while none is at hand and more may come.
// The ranks ask for more the faster they use them up, and near the end for at most half their
// share of what is left, so that they finish close together.
class RankClaims {
  public:
    RankClaims(int rank, int ranks);
    std::int64_t wanted();
    // requests: every rank's wanted() of this round, in rank order.
    void grant(const std::vector<std::int64_t>& requests);
    // The share of one of the rank's threads; thread 0 of rank 0 is the first.
    class Thread;
    Thread thread(int t);

  private:
    void listed(std::size_t count);
    bool next(std::size_t& item);

    const int rank_, ranks_;
    std::mutex mutex_;
    std::condition_variable granted_;
    std::deque<std::pair<std::int64_t, std::int64_t>> ranges_; // granted [begin, end), not taken
    std::int64_t queued_ = 0;                                  // items in ranges_
    std::int64_t cursor_ = 0;                                  // items granted to all ranks
    std::int64_t count_ = -1;                                  // items listed; -1: not yet
    std::int64_t target_ = 4;                                  // items to keep at hand
    bool starved_ = false; // a thread found none at hand since the last request
};

class RankClaims::Thread final : public WorkShare {
  public:
    Thread(RankClaims& claims, bool first) : claims_(claims), first_(first) {}
    bool first() const override { return first_; }
    void listed(std::size_t count) override { claims_.listed(count); }
    bool next(std::size_t& item) override { return claims_.next(item); }

  private:
    RankClaims& claims_;
    bool first_;
};

// The rank's share of the search of CORRMATRIX on job.threads threads, their items taken from
// `claims`; their decisions merged in thread order. `screen` is the largest screen score of the
// search, shared by the rank's threads and raised from outside with the other ranks'
// (best_order_share). The decision reads CORRMATRIX, which must outlive it. Throws as best_order
// does.
LiteralBest search_rank_share(const RankJob& job, const std::vector<float>& CORRMATRIX,
                              RankClaims& claims, ScreenBest& screen);

// Rank 0's merge: its own decision, then those of ranks 1, 2, ... as the ranks sent them
// (decision_bytes), written to row `comb` of SSQDATA and ORDERDATA as the evaluation loop
// writes a row, and marked finished in `progress`, where the checkpoint and the progress meter
// see it. Throws std::runtime_error for a damaged decision.
void store_shared_decision(LiteralBest& own, const std::vector<std::string>& others,
                           std::int32_t comb, Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                           LoopProgress& progress);

} // namespace varandel
