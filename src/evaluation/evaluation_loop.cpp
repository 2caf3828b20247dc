#include "evaluation/evaluation_loop.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "correlation/computedistance.h"

namespace varandel {

namespace {

std::int32_t extent(std::int32_t value) {
    return value < 0 ? 0 : value;
}

template <class T> void check_shape(const Table<T>& table, std::int32_t rows, std::int32_t cols) {
    if (table.rows() != extent(rows) || table.cols() != extent(cols))
        throw std::invalid_argument(
            "evaluation loop: table " + table.name() + " is " + std::to_string(table.rows()) +
            " x " + std::to_string(table.cols()) + ", expected " + std::to_string(extent(rows)) +
            " x " + std::to_string(extent(cols)));
}

void check_markers(const Table<std::int32_t>& table, std::int32_t n) {
    for (std::size_t k = 0; k < table.size(); ++k) {
        const std::int32_t m = table.data()[k];
        if (m < 1 || m > n)
            throw std::invalid_argument("evaluation loop: table " + table.name() +
                                        " holds marker " + std::to_string(m) + " outside 1.." +
                                        std::to_string(n));
    }
}

// The shared tables as raw arrays, combination index fastest; checked before they are made.
struct RawTables {
    std::int32_t ncomb, n, nref, lines;
    std::uint64_t key;
    std::int32_t first; // the job's number of row 1
    const std::int32_t* cref;
    const std::int32_t* ctest;
    const float* rawdata;
    float* ssqdata;
    std::int32_t* orderdata;
    const PairCorrelations* pairs; // null: each combination computes its own coefficients
};

// Combination c: its correlation matrix, its best ordering, and row c of the result tables.
// `search` is called as a SearchRoutine.
template <class Search>
void evaluate_combination(const RawTables& t, std::int32_t c, const Search& search) {
    const std::int32_t ntest = t.n - t.nref;
    const std::size_t rows = static_cast<std::size_t>(t.ncomb);
    const std::size_t nr = static_cast<std::size_t>(extent(t.nref));
    const std::size_t nt = static_cast<std::size_t>(extent(ntest));
    const std::size_t row = static_cast<std::size_t>(c - 1);
    // Work arrays of this combination only; the search leaves SSQ_BEST and TEST_ORDER untouched
    // when it accepts no ordering, so they start as zeros.
    std::vector<float> CORRMATRIX(nt * nr);
    std::vector<float> SSQ_BEST(nr, 0.0f);
    std::vector<std::int32_t> TEST_ORDER(nt, 0);
    std::vector<std::int32_t> REFSET(nr), TESTSET(nt);
    for (std::size_t k = 0; k < nr; ++k) REFSET[k] = t.cref[k * rows + row];
    for (std::size_t k = 0; k < nt; ++k) TESTSET[k] = t.ctest[k * rows + row];
    float best = 0.0f;

    if (t.pairs != nullptr)
        computedistance_from_pairs(*t.pairs, REFSET.data(), TESTSET.data(), t.nref,
                                   CORRMATRIX.data(), t.key, t.first + c - 1);
    else
        computedistance(t.rawdata, REFSET.data(), TESTSET.data(), t.n, t.nref, t.lines,
                        CORRMATRIX.data(), t.key, t.first + c - 1);
    search(CORRMATRIX.data(), t.nref, ntest, SSQ_BEST.data(), best, TEST_ORDER.data());

    for (std::size_t k = 0; k < nr; ++k) t.ssqdata[k * rows + row] = SSQ_BEST[k];
    t.ssqdata[nr * rows + row] = best;
    for (std::size_t k = 0; k < nt; ++k) t.orderdata[k * rows + row] = TEST_ORDER[k];
}

// Evaluates combination c unless it is already done, and marks it finished.
template <class Search>
void evaluate_tracked(const RawTables& t, std::int32_t c, const Search& search,
                      LoopProgress* progress) {
    if (progress == nullptr) {
        evaluate_combination(t, c, search);
        return;
    }
    std::atomic<std::uint8_t>& state = progress->state[static_cast<std::size_t>(c - 1)];
    if (state.load(std::memory_order_relaxed) != comb_to_do) return;
    evaluate_combination(t, c, search);
    state.store(comb_finished, std::memory_order_release);
    progress->done.fetch_add(1, std::memory_order_relaxed);
}

// Consecutive combinations a thread claims at once: small enough that the last claims of a job
// of uneven combinations end close together, large enough that the counter is rarely touched.
std::int32_t claim_size(std::int32_t ncomb, int threads) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{ncomb} / (64 * std::int64_t{threads}), 1, 16));
}

} // namespace

LoopProgress::LoopProgress(std::int32_t ncomb_)
    : ncomb(ncomb_),
      state(new std::atomic<std::uint8_t>[static_cast<std::size_t>(std::max(ncomb_, 0))]) {
    for (std::int32_t c = 0; c < ncomb; ++c)
        state[static_cast<std::size_t>(c)].store(comb_to_do, std::memory_order_relaxed);
}

bool pair_table_pays(std::int32_t n, std::int32_t nref, std::int64_t ncomb) {
    const std::int64_t ntest = std::int64_t{n} - nref;
    return std::int64_t{n} * (n + 1) / 2 <
           std::max<std::int64_t>(ncomb, 0) * std::max(nref, 0) * std::max<std::int64_t>(ntest, 0);
}

void evaluation_loop(std::int32_t ncomb, std::int32_t n, std::int32_t nref, std::int32_t lines,
                     const Table<float>& RAWDATA, const Table<std::int32_t>& CREF,
                     const Table<std::int32_t>& CTEST, Table<float>& SSQDATA,
                     Table<std::int32_t>& ORDERDATA, std::uint64_t key, std::int32_t threads,
                     SearchRoutine search, SharedSearchRoutine shared_search,
                     LoopProgress* progress, std::int32_t first, const PairCorrelations* pairs) {
    const std::int32_t ntest = n - nref;
    // Everything the threads touch is checked here, once, so the section itself uses raw access.
    check_shape(RAWDATA, lines, n);
    check_shape(CREF, ncomb, nref);
    check_shape(CTEST, ncomb, ntest);
    check_shape(SSQDATA, ncomb, nref + 1);
    check_shape(ORDERDATA, ncomb, ntest);
    if (ntest >= 1) {
        check_markers(CREF, n);
        check_markers(CTEST, n);
    }
    if (ncomb < 1) return;
    threads = std::max(threads, 1);

    if (pairs != nullptr && pairs->n != n)
        throw std::invalid_argument("evaluation loop: the pair table holds " +
                                    std::to_string(pairs->n) + " markers, expected " +
                                    std::to_string(n));
    // Computed here, a pair table serves this call only; the same arithmetic either way.
    PairCorrelations own_pairs;
    if (pairs == nullptr && pair_table_pays(n, nref, ncomb)) {
        own_pairs = pair_correlations(RAWDATA.data(), n, lines, threads);
        pairs = &own_pairs;
    }
    const RawTables tables{ncomb,
                           n,
                           nref,
                           lines,
                           key,
                           first,
                           CREF.data(),
                           CTEST.data(),
                           RAWDATA.data(),
                           SSQDATA.data(),
                           ORDERDATA.data(),
                           pairs};

    // Combinations are claimed from a counter, which others (the other processes of a job spread
    // over several) may claim from too.
    std::atomic<std::int64_t> local_claims{0};
    std::atomic<std::int64_t>& claimed = progress ? progress->claimed : local_claims;

    // Fewer combinations than threads: the combinations one after the other, each searched by
    // all threads together, when the search can share one combination's work. One thread takes
    // them one after the other anyway; this way a long one shows how far it has come.
    if (shared_search != nullptr && (ncomb < threads || threads == 1)) {
        // More threads than processors would not help the shared search, and a huge count can
        // make the team fail to start.
        const int team = std::min(threads, omp_get_num_procs());
        SearchProgress* parts = progress != nullptr ? &progress->search : nullptr;
        const auto shared = [&](const float* DATA, std::int32_t nr, std::int32_t nt,
                                float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) {
            shared_search(DATA, nr, nt, SSQ_BEST, best, TEST_ORDER, team, parts);
        };
        for (;;) {
            const std::int64_t c = claimed.fetch_add(1, std::memory_order_relaxed) + 1;
            if (c > ncomb) break;
            evaluate_tracked(tables, static_cast<std::int32_t>(c), shared, progress);
        }
        return;
    }

    // An exception must not leave the parallel section: the failure of the lowest combination
    // seen is kept, no further combinations are claimed, and it is rethrown after the join.
    std::exception_ptr failure;
    std::int32_t failed_comb = 0;
    std::atomic<bool> failed{false};

    // Threads beyond the ncomb-th would take no combination; not starting them keeps a huge thread
    // count for a small job from failing (libgomp aborts, or crashes, when it cannot create the
    // team).
    const int team = std::min(threads, ncomb);
    const std::int32_t claim = claim_size(ncomb, team);

#pragma omp parallel num_threads(team) default(none)                                               \
    shared(ncomb, search, tables, failure, failed_comb, failed, claimed, claim, progress)
    {
        for (;;) {
            const std::int64_t start = claimed.fetch_add(claim, std::memory_order_relaxed);
            if (start >= ncomb || failed.load(std::memory_order_relaxed)) break;
            const auto last =
                static_cast<std::int32_t>(std::min<std::int64_t>(start + claim, ncomb));
            for (auto c = static_cast<std::int32_t>(start + 1); c <= last; ++c) {
                try {
                    evaluate_tracked(tables, c, search, progress);
                } catch (...) {
                    failed.store(true, std::memory_order_relaxed);
#pragma omp critical(varandel_evaluation_failure)
                    if (!failure || c < failed_comb) {
                        failure = std::current_exception();
                        failed_comb = c;
                    }
                    break;
                }
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace varandel
