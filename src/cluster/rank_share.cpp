/*
 * Handles jobs with fewer combinations than ranks, where every rank searches one combination
 * together. Each rank computes the correlation matrix from the shared marker sets. Items of the
 * search are divided through RankClaims: wanted() gives this rank's request, grant() applies every
 * rank's requests in rank order, and threads draw items with next(). Each rank merges its threads'
 * bests, and store_shared_decision folds the other ranks' decisions into the own one and writes
 * the row.
 */
#include "cluster/rank_share.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "correlation/computedistance.h"
#include "order_search/best_order.h"

namespace varandel {

bool ranks_share_combinations(std::int32_t ncomb, int ranks, Engine engine) {
    // The reference engine never shares; otherwise 3 combinations on 8 ranks are shared and 8 on 8
    // are not.
    return engine != Engine::reference && ncomb < ranks;
}

SharedCombination shared_combination(std::int32_t c, const Table<std::int32_t>& CREF,
                                     const Table<std::int32_t>& CTEST) {
    SharedCombination shared;
    shared.comb = c;
    for (std::int32_t k = 1; k <= CREF.cols(); ++k) shared.refset.push_back(CREF(c, k));
    for (std::int32_t k = 1; k <= CTEST.cols(); ++k) shared.testset.push_back(CTEST(c, k));
    return shared;
}

std::vector<float> shared_combination_matrix(const RankJob& job, const Table<float>& RAWDATA,
                                             const SharedCombination& shared) {
    std::vector<float> CORRMATRIX(shared.refset.size() * shared.testset.size());
    computedistance(RAWDATA.data(), shared.refset.data(), shared.testset.data(), job.n, job.nref,
                    job.lines, CORRMATRIX.data(), job.key, shared.comb);
    return CORRMATRIX;
}

RankClaims::RankClaims(int rank, int ranks) : rank_(rank), ranks_(std::max(ranks, 1)) {}

std::int64_t RankClaims::wanted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // While count_ is negative the items are not listed and only the target bounds the request.
    if (count_ >= 0 && cursor_ >= count_) return 0;
    // A thread that found nothing to take since the last call doubles the target, up to 2^24
    // items.
    if (starved_) target_ = std::min<std::int64_t>(2 * target_, std::int64_t{1} << 24);
    starved_ = false;
    std::int64_t want = target_ - queued_;
    if (count_ >= 0)
        want = std::min(want, std::max<std::int64_t>(1, (count_ - cursor_) / (2 * ranks_)));
    return std::max<std::int64_t>(want, 0);
}

void RankClaims::grant(const std::vector<std::int64_t>& requests) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t q = 0; q < requests.size(); ++q) {
            // Every rank's request advances the cursor in turn, and this rank keeps only its own
            // slice: requests {5, 3} from cursor 0 give rank 1 items 5..7.
            const std::int64_t begin = cursor_;
            cursor_ += std::max<std::int64_t>(requests[q], 0);
            if (static_cast<int>(q) == rank_ && cursor_ > begin) {
                ranges_.emplace_back(begin, cursor_);
                queued_ += cursor_ - begin;
            }
        }
    }
    granted_.notify_all();
}

RankClaims::Thread RankClaims::thread(int t) {
    return Thread(*this, rank_ == 0 && t == 0);
}

void RankClaims::listed(std::size_t count) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        count_ = static_cast<std::int64_t>(count);
    }
    granted_.notify_all();
}

bool RankClaims::next(std::size_t& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Ranges are recorded in increasing order, so once the front starts at or past count_,
        // every later one does too.
        if (!ranges_.empty() && ranges_.front().first >= count_) {
            // Granted before the items were listed, beyond them: nobody's.
            ranges_.clear();
            queued_ = 0;
        }
        if (!ranges_.empty()) {
            auto& [begin, end] = ranges_.front();
            item = static_cast<std::size_t>(begin++);
            --queued_;
            if (begin == end) ranges_.pop_front();
            return true;
        }
        // With no range queued, it returns false only once every item is granted; otherwise it
        // flags starvation for wanted() and waits for grant() or listed().
        if (cursor_ >= count_) return false;
        starved_ = true;
        granted_.wait(lock);
    }
}

LiteralBest search_rank_share(const RankJob& job, const std::vector<float>& CORRMATRIX,
                              RankClaims& claims, ScreenBest& screen) {
    const std::int32_t ntest = job.n - job.nref;
    const int threads = std::max(job.threads, 1);
    std::vector<LiteralBest> parts;
    std::vector<RankClaims::Thread> shares;
    parts.reserve(static_cast<std::size_t>(threads));
    shares.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        // Each thread gets its own LiteralBest and claim handle, so the search writes no shared
        // best.
        parts.emplace_back(CORRMATRIX.data(), job.nref, ntest);
        shares.push_back(claims.thread(t));
    }
    std::exception_ptr failure;
    // Every thread waits for items while others search: more threads than processors would
    // only take turns.
    const int team = std::min(threads, omp_get_num_procs());
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
    // One iteration per handle; dynamic scheduling lets a free team member take the next handle
    // when team is smaller than threads.
    for (int t = 0; t < threads; ++t) {
        try {
            best_order_share(job.engine, CORRMATRIX.data(), job.nref, ntest,
                             shares[static_cast<std::size_t>(t)],
                             parts[static_cast<std::size_t>(t)], &screen);
        } catch (...) {
#pragma omp critical(varandel_rank_share_failure)
            // Only the first exception is kept, and it is rethrown after the region because an
            // exception may not leave it.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    LiteralBest merged(CORRMATRIX.data(), job.nref, ntest);
    for (const LiteralBest& part : parts) merged.merge(part);
    return merged;
}

void store_shared_decision(LiteralBest& own, const std::vector<std::string>& others,
                           std::int32_t comb, Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                           LoopProgress& progress) {
    const std::int32_t nref = SSQDATA.cols() - 1;
    const std::int32_t ntest = ORDERDATA.cols();
    for (const std::string& bytes : others) {
        // Merging reads no correlations: the other rank's decision needs none of its own.
        LiteralBest theirs(nullptr, nref, ntest);
        if (!theirs.read_decision(bytes))
            throw std::runtime_error("a rank sent a damaged decision");
        own.merge(theirs);
    }
    // The row as the evaluation loop writes it: zeros where no ordering was accepted.
    std::vector<float> SSQ_BEST(static_cast<std::size_t>(nref), 0.0f);
    std::vector<std::int32_t> TEST_ORDER(static_cast<std::size_t>(ntest), 0);
    float best = 0.0f;
    // write fills the per-reference values, the best total and the test order, each left zero
    // where nothing was accepted.
    own.write(SSQ_BEST.data(), best, TEST_ORDER.data());
    for (std::int32_t k = 1; k <= nref; ++k)
        SSQDATA(comb, k) = SSQ_BEST[static_cast<std::size_t>(k - 1)];
    SSQDATA(comb, nref + 1) = best;
    for (std::int32_t k = 1; k <= ntest; ++k)
        ORDERDATA(comb, k) = TEST_ORDER[static_cast<std::size_t>(k - 1)];
    // Released after the row is written, so a reader that sees comb_finished with acquire also
    // sees the row.
    progress.state[static_cast<std::size_t>(comb - 1)].store(comb_finished,
                                                             std::memory_order_release);
    progress.done.fetch_add(1, std::memory_order_relaxed);
}

} // namespace varandel
