// The parallel evaluation of all combinations: for each combination c its correlation matrix,
// the best ordering of its test markers, and row c of SSQDATA and ORDERDATA.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "order_search/perm_tj.h"
#include "order_search/search_progress.h"
#include "tables/table.h"

namespace varandel {

struct PairCorrelations;

// A best-order search with perm_tj's contract (DATA ntest x nref; SSQ_BEST, best, TEST_ORDER
// out, the arrays written only when an ordering is accepted). Must not throw for a valid ntest.
// A routine or a closure (the bootstrap's searches carry the totals they compare with).
using SearchRoutine = std::function<void(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                         float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER)>;
// The same for one combination whose work is shared by `threads` threads of a parallel region of
// the search's own; it shows how far it has come in `progress` when that is given.
using SharedSearchRoutine = void (*)(const float* DATA, std::int32_t nref, std::int32_t ntest,
                                     float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER,
                                     int threads, SearchProgress* progress);

// The state of the loop as another thread (the progress meter, the checkpoint) sees it while
// the loop runs. Nothing here takes a lock: a combination's row is complete once its state
// reads `comb_finished` with acquire order.
inline constexpr std::uint8_t comb_to_do = 0;
inline constexpr std::uint8_t comb_finished = 1; // row complete, set by the loop
inline constexpr std::uint8_t comb_saved = 2;    // row kept elsewhere; the loop skips it
struct LoopProgress {
    explicit LoopProgress(std::int32_t ncomb);
    std::int32_t ncomb;
    std::unique_ptr<std::atomic<std::uint8_t>[]> state; // of combination c at index c - 1
    std::atomic<std::int64_t> done{0};                  // combinations evaluated by this loop
    // Combinations handed to threads so far: every combination above it is still to do.
    std::atomic<std::int64_t> claimed{0};
    // The parts of the combination being searched, while the loop searches one combination at a
    // time; nothing listed otherwise.
    SearchProgress search;
};

// Evaluates combinations 1..ncomb in one parallel section on `threads` threads (never more than
// ncomb); the threads claim small runs of consecutive combinations from a shared counter,
// so combinations of very different cost still keep every thread busy to the end. With
// `progress`, combinations whose state is not comb_to_do are skipped and each evaluated one is
// marked comb_finished. Tables: RAWDATA lines x n,
// CREF ncomb x nref, CTEST and ORDERDATA ncomb x (n - nref), SSQDATA ncomb x (nref + 1).
// Random fallbacks are keyed by `key` and the combination number, so the results do not
// depend on the thread count. Throws std::invalid_argument for tables of the wrong shape or
// marker numbers outside 1..n; an exception of the search is rethrown after the section.
// `shared_search`, when given, is a search that spreads one combination over the threads it is
// given: with fewer combinations than threads, or on one thread, the combinations are then
// evaluated one after the other with it, with the same results, and with `progress` each shows
// its parts in progress->search.
// `first` is the job's number of the tables' first row: a chunk of a larger job draws the random
// values of its own combinations.
// `pairs`, when given, holds the coefficients of every pair of RAWDATA's markers
// (pair_correlations), computed once by the caller for all the chunks of a job; without it the
// loop computes them itself where pair_table_pays. Throws std::invalid_argument for a table of
// another number of markers.
void evaluation_loop(std::int32_t ncomb, std::int32_t n, std::int32_t nref, std::int32_t lines,
                     const Table<float>& RAWDATA, const Table<std::int32_t>& CREF,
                     const Table<std::int32_t>& CTEST, Table<float>& SSQDATA,
                     Table<std::int32_t>& ORDERDATA, std::uint64_t key, std::int32_t threads,
                     SearchRoutine search = perm_tj, SharedSearchRoutine shared_search = nullptr,
                     LoopProgress* progress = nullptr, std::int32_t first = 1,
                     const PairCorrelations* pairs = nullptr);

// A pair's coefficient is the same in every combination: computing every pair once costs less
// than each combination computing its own when `ncomb` combinations of n markers, nref of them
// reference markers, ask for more coefficients than there are pairs.
bool pair_table_pays(std::int32_t n, std::int32_t nref, std::int64_t ncomb);

} // namespace varandel
