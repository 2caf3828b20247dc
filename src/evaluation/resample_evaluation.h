// The units of the repeated evaluations, evaluated by whichever process or thread claims them,
// with the same result on any of them: a bootstrap resample evaluated whole, and a block of a
// combination's permutations counted. Rank 0 and the other ranks of a job spread over MPI share
// this, and the claims of the units still to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "evaluation/engine_search.h"
#include "resampling/resample_tally.h"
#include "resampling/resample_unit.h"
#include "tables/table.h"

namespace varandel {

// What every resample of a job is evaluated for: the job's sizes and key, the combinations whose
// ranks and totals are kept (`tracked`) and those whose orderings are followed.
struct ResampleSpec {
    std::int32_t n = 0, nref = 0, lines = 0, ncomb = 0;
    std::uint64_t key = 0;
    std::vector<std::int32_t> tracked, followed;
};

// One resample's data and result tables, reused from resample to resample.
struct ResampleWork {
    explicit ResampleWork(const ResampleSpec& spec);
    std::vector<std::int32_t> LINES;
    Table<float> RESAMPLED;
    Table<float> SSQ;
    Table<std::int32_t> ORDER;
};

// Resample r of RAWDATA (lines x n, as the job's evaluation used it) evaluated for every
// combination of CREF and CTEST with `search` on `threads` threads, and what the tally and the
// ordering stability take from it.
ResampleUnit evaluate_resample(const ResampleSpec& spec, const Table<float>& RAWDATA,
                               const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                               std::int32_t r, std::int32_t threads, const EngineSearch& search,
                               ResampleWork& work);

// The units still to do (resamples, or blocks of permutations, by a number from 1), claimed one
// at a time by this process's threads and for the other ranks, and the units that come back,
// from any thread.
template <class Unit> class UnitClaims {
  public:
    explicit UnitClaims(std::vector<std::int32_t> todo) : todo_(std::move(todo)) {}
    // The next unit's number, or 0 when every one is claimed.
    std::int32_t claim() {
        const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
        return at < todo_.size() ? todo_[at] : 0;
    }
    void finish(Unit unit) {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(std::move(unit));
    }
    // The units finished since the last call.
    std::vector<Unit> take_finished() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(finished_, {});
    }

  private:
    std::vector<std::int32_t> todo_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::vector<Unit> finished_;
};
using ResampleClaims = UnitClaims<ResampleUnit>;
using PermutationClaims = UnitClaims<PermutationUnit>;

// The permutation test's units: P permutations of each combination with an accepted ordering,
// split in `blocks` blocks. Unit number u (from 1) is block (u - 1) % blocks of combination
// (u - 1) / blocks + 1.
struct PermutationSpec {
    std::int32_t ncomb = 0, permutations = 0, blocks = 1;
    std::uint64_t key = 0;
    std::vector<float> totals; // the combinations' observed best totals
    PermutationUnit unit(std::int32_t u) const;
    // The number of the unit of combination `comb` that starts at permutation `first`; 0 when no
    // block starts there.
    std::int32_t number(std::int32_t comb, std::int32_t first) const;
};

// Counts, for `unit` (its count filled in), how many of its permutations of the combination's
// correlations (computed from RAWDATA as the evaluation computed them) have a best total at most
// the observed one.
void count_permutation_unit(const PermutationSpec& spec, const Table<float>& RAWDATA,
                            const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                            const EngineSearch& search, PermutationUnit& unit);

// Spreads the resamples over other processes: runs `local` (this process's threads, claiming from
// `claims`) and meanwhile hands the other processes resamples claimed from the same `claims`,
// which receive the units they send back; calls `tick` on the calling thread now and then.
// Returns once every claimed resample is finished; rethrows a failure of `local`.
using ResampleSpread = std::function<void(
    const ResampleSpec& spec, const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
    ResampleClaims& claims, const std::function<void()>& local, const std::function<void()>& tick)>;
// The same for the permutation test's units.
using PermutationSpread =
    std::function<void(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                       const Table<std::int32_t>& CTEST, PermutationClaims& claims,
                       const std::function<void()>& local, const std::function<void()>& tick)>;

} // namespace varandel
