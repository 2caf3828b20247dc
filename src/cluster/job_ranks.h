// The other processes of a job that MPI spreads over several ranks, as the run sequence of rank 0
// sees them. The program of one process has none and evaluates on its own threads alone.
#pragma once

#include <cstdint>
#include <functional>

#include "cluster/rank_messages.h"
#include "evaluation/evaluation_loop.h"
#include "evaluation/resample_evaluation.h"
#include "tables/table.h"

namespace varandel {

class JobRanks {
  public:
    virtual ~JobRanks() = default;

    // Hands `job` and RAWDATA to the other ranks, runs `local` (the evaluation on this process's
    // threads, which claim combinations from progress.claimed) and meanwhile hands the other
    // ranks chunks claimed from the same counter, storing the rows they send back into SSQDATA
    // and ORDERDATA and marking them finished in `progress`, as the local threads do. Returns
    // once every combination is finished; rethrows a failure of `local`. A job of fewer
    // combinations than ranks runs no `local`: every rank, this one's threads included, searches
    // each combination together.
    virtual void evaluate(const RankJob& job, const Table<float>& RAWDATA,
                          const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                          Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                          LoopProgress& progress, const std::function<void()>& local) = 0;

    // After the evaluation: hands `spec`, CREF and CTEST to the other ranks, runs `local` (this
    // process's threads, claiming resamples from `claims`) and meanwhile hands the other ranks
    // resamples claimed from the same `claims`, putting the units they send back into it; calls
    // `tick` on this thread now and then. Returns once every claimed resample is finished;
    // rethrows a failure of `local`. Called after evaluate().
    virtual void resample(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                          const Table<std::int32_t>& CTEST, ResampleClaims& claims,
                          const std::function<void()>& local,
                          const std::function<void()>& tick) = 0;
    // The same for the permutation test's units.
    virtual void permute(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                         const Table<std::int32_t>& CTEST, PermutationClaims& claims,
                         const std::function<void()>& local, const std::function<void()>& tick) = 0;
};

} // namespace varandel
