// A job spread over the ranks of MPI_COMM_WORLD. Rank 0 runs the program: it reads the inputs,
// writes every output and keeps the checkpoint; at the evaluation it hands the job to the other
// ranks, which claim chunks of combinations and send the rows back (or, with fewer combinations
// than ranks, all search each combination together and send rank 0 their decisions), and then
// the bootstrap's
// resamples and the blocks of permutations, which they evaluate one at a time. MPI is called from
// the main thread of each rank only.
#pragma once

#include <string>

#include "cluster/job_ranks.h"
#include "cluster/mpi_session.h"

namespace varandel {

class MpiRanks final : public JobRanks {
  public:
    explicit MpiRanks(const MpiSession& session);
    void evaluate(const RankJob& job, const Table<float>& RAWDATA, const Table<std::int32_t>& CREF,
                  const Table<std::int32_t>& CTEST, Table<float>& SSQDATA,
                  Table<std::int32_t>& ORDERDATA, LoopProgress& progress,
                  const std::function<void()>& local) override;
    void resample(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                  const Table<std::int32_t>& CTEST, ResampleClaims& claims,
                  const std::function<void()>& local, const std::function<void()>& tick) override;
    void permute(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                 const Table<std::int32_t>& CTEST, PermutationClaims& claims,
                 const std::function<void()>& local, const std::function<void()>& tick) override;
    // Called by rank 0 once its program has ended with `status`: a job that never reached the
    // evaluation, or is past it and its repeated evaluations, lets the other ranks go; one that
    // stopped during the evaluation or a repeated evaluation ends them all (MPI_Abort), as they
    // wait for work that will not come.
    void finish(int status);

  private:
    const MpiSession& session_;
    // Broadcasts a repeated evaluations' `job` and serves its units through `server`.
    template <class Server>
    void repeat(std::string job, Server& server, const std::function<void()>& local,
                const std::function<void()>& tick);

    enum class Stage { before, evaluating, evaluated, repeating, done } stage_ = Stage::before;
};

// The life of every rank but 0: waits for the job, evaluates the chunks it is given and sends
// their rows back, until rank 0 has no more (or searches its share of each combination rank 0
// sends). A failure is reported on standard error and ends
// the whole job (MPI_Abort). Returns the exit status.
int serve_rank(const MpiSession& session);

} // namespace varandel
