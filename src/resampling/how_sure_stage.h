// The stage after the evaluation that says how sure the answer is: the bootstrap over the data
// lines (--resample) and the permutation test of the orderings (--null), both as repeated
// evaluations with the job's own search.
#pragma once

#include <cstdint>
#include <ostream>

#include "evaluation/resample_evaluation.h"
#include "long_jobs/job_checkpoint.h"
#include "outputs/how_sure_figures.h"
#include "settings/job_settings.h"
#include "tables/table.h"

namespace varandel {

// Fewest data lines the bootstrap accepts: with fewer, its intervals would mean nothing.
inline constexpr std::int32_t bootstrap_min_lines = 5;

// Stops the run (RunStop, status 1) before the evaluation when --resample is given for a job of
// fewer than bootstrap_min_lines data lines.
void check_how_sure(const JobSettings& s, std::int32_t lines);

// The evaluated job that the stage repeats: its data as the evaluation used them and its tables.
struct EvaluatedJob {
    const Table<float>& RAWDATA;
    const Table<std::int32_t>& CREF;
    const Table<std::int32_t>& CTEST;
    const Table<float>& SSQDATA;
    const Table<std::int32_t>& ORDERDATA;
    std::int32_t resample_batch; // resamples evaluated side by side, as the memory plan counted
    // The job's checkpoint: its saved units are taken over (each checked against the data) and
    // the new ones are appended to it. Null where the job keeps none.
    JobCheckpoint* checkpoint = nullptr;
    // Where the job is spread over MPI ranks: the resamples go to them too. Empty otherwise.
    ResampleSpread spread;
    PermutationSpread spread_null; // the same for the permutation test
};

// Runs the resamples and permutations the settings ask for on the evaluated job (RAWDATA as the
// evaluation used it, SSQDATA and ORDERDATA filled) and returns their figures; none are run
// without the options. The results do not depend on the thread count.
// The bootstrap's progress (resamples done, time left) goes to `errors` as the evaluation's does,
// and so do the resumed units' counts.
HowSureFigures how_sure_stage(const JobSettings& s, const EvaluatedJob& t, std::uint64_t key,
                              std::ostream& errors);

// The two lines for standard error at the end of the job; nothing without the options.
void write_how_sure_summary(std::ostream& errors, const HowSureFigures& f);

} // namespace varandel
