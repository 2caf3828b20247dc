// What the ranks of a job spread over several processes send each other, as bytes: the job
// (rank 0 to all), a chunk of combinations (rank 0 to a rank that asked for one) and the rows of
// the finished combinations (back to rank 0). Only the layout lives here; the sending is the MPI
// build's.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/resample_evaluation.h"
#include "order_search/best_order.h"
#include "outputs/checkpoint.h"
#include "tables/table.h"

namespace varandel {

// Everything another rank needs to evaluate combinations besides the data values: the sizes, the
// random key (made from the seed actually used), the engine and the thread count of each rank.
struct RankJob {
    std::int32_t n = 0, nref = 0, lines = 0, ncomb = 0, threads = 1;
    std::uint64_t key = 0;
    Engine engine = Engine::automatic;
};

// The program's version and build as the job message carries them: ranks exchange values in
// the machine's own layout, so every rank of a job must run the same build.
std::string rank_build_identity();

// A job message from a rank 0 of another build; `theirs` is that build's identity.
class RankBuildMismatch : public std::runtime_error {
  public:
    explicit RankBuildMismatch(std::string theirs)
        : std::runtime_error("the job message comes from another build"),
          theirs_(std::move(theirs)) {}
    const std::string& theirs() const { return theirs_; }

  private:
    std::string theirs_;
};

struct ReceivedRankJob {
    RankJob job;
    Table<float> RAWDATA; // lines x n
};

// Combinations first .. first + count - 1, with their rows of CREF and CTEST. `skip` marks those
// whose rows rank 0 already holds (a resumed job). A chunk of count 0 says there is no more work.
struct RankChunk {
    std::int32_t first = 0, count = 0;
    std::vector<std::uint8_t> skip;  // count
    Table<std::int32_t> CREF, CTEST; // count x nref, count x ntest
};

// One combination of a job of fewer combinations than ranks, which every rank searches a share
// of (rank 0 to all): its number and its rows of CREF and CTEST.
struct SharedCombination {
    std::int32_t comb = 0;
    std::vector<std::int32_t> refset, testset; // nref, ntest marker numbers
};

// The rows of the combinations a rank evaluated from one chunk, and the seconds it took them.
struct RankRows {
    double seconds = 0.0;
    std::vector<CheckpointRow> rows;
};

// Messages from a rank to rank 0 start with their kind.
// other_build: the rank runs another build than rank 0 and cannot take part.
// work_request, resample_unit, permutation_unit: the same for the repeated evaluations after
// the evaluation.
enum class RankMessage : std::uint8_t {
    chunk_request = 1,
    rows = 2,
    other_build = 3,
    work_request = 4,
    resample_unit = 5,
    permutation_unit = 6,
};

// The job of the repeated evaluations (rank 0 to all, after the evaluation), of either kind:
// what each unit is evaluated for, and every combination's rows of CREF and CTEST.
enum class RepeatedWork : std::uint8_t { resamples = 1, permutations = 2 };
struct ReceivedResampleJob {
    ResampleSpec spec;
    Table<std::int32_t> CREF, CTEST; // ncomb x nref, ncomb x ntest
};
struct ReceivedPermutationJob {
    PermutationSpec spec;
    Table<std::int32_t> CREF, CTEST;
};
std::string pack_resample_job(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                              const Table<std::int32_t>& CTEST);
std::string pack_permutation_job(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                                 const Table<std::int32_t>& CTEST);
RepeatedWork repeated_work_kind(std::string_view bytes);
// Throw std::runtime_error for a message that does not fit `job` (the evaluation's).
ReceivedResampleJob unpack_resample_job(std::string_view bytes, const RankJob& job);
ReceivedPermutationJob unpack_permutation_job(std::string_view bytes, const RankJob& job);
std::string pack_work_request();
// The unit handed to a rank that asked (rank 0 to it), by its number; 0: there is no more.
std::string pack_work_item(std::int32_t unit);
std::int32_t unpack_work_item(std::string_view bytes);
std::string pack_resample_unit(const ResampleUnit& unit); // starts with its RankMessage
ResampleUnit unpack_resample_unit(std::string_view bytes);
std::string pack_permutation_unit(const PermutationUnit& unit);
PermutationUnit unpack_permutation_unit(std::string_view bytes);

// The job message starts with the build identity, in a layout every build reads alike.
std::string pack_rank_job(const RankJob& job, const Table<float>& RAWDATA,
                          const std::string& identity = rank_build_identity());
std::string pack_rank_chunk(const RankChunk& chunk);
std::string pack_rank_rows(const RankRows& rows);          // starts with RankMessage::rows
std::string pack_chunk_request(std::int32_t threads);      // from a rank of `threads` threads
std::string pack_other_build(const std::string& identity); // the rank's own identity
std::string pack_shared_combination(const SharedCombination& shared);

// The readers throw std::runtime_error for a message that is short, long or out of range;
// unpack_rank_job throws RankBuildMismatch for a message of a build other than `identity`.
ReceivedRankJob unpack_rank_job(std::string_view bytes,
                                const std::string& identity = rank_build_identity());
std::string unpack_other_build(std::string_view bytes);
RankChunk unpack_rank_chunk(std::string_view bytes, std::int32_t nref, std::int32_t ntest);
RankMessage rank_message_kind(std::string_view bytes);
std::int32_t unpack_chunk_request(std::string_view bytes); // the rank's thread count
RankRows unpack_rank_rows(std::string_view bytes, std::int32_t nref, std::int32_t ntest);
// Also throws for a combination number below 1 or a marker outside 1..n.
SharedCombination unpack_shared_combination(std::string_view bytes, std::int32_t n,
                                            std::int32_t nref);

} // namespace varandel
