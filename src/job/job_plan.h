// The plan of a job: its settings fitted to the test set, the combinations it evaluates,
// whether it resumes, and the memory it needs, all settled before any job table exists.
#pragma once

#include <cstdint>
#include <ostream>

#include "job/job_inputs.h"
#include "long_jobs/job_checkpoint.h"
#include "settings/job_settings.h"

namespace varandel {

class JobRanks;

struct JobPlan {
    std::int64_t count = 0; // combinations there are
    std::int32_t ncomb = 0; // combinations evaluated (at most maxc)
    std::int32_t processors = 0;
    JobCheckpoint checkpoint;
};

// Caps z by the test set (announced on `console`), counts the combinations, finds the
// checkpoint of an interrupted run, and refuses a job that would break a memory limit or an
// engine's size limit (RunStop). `ranks` is given under MPI.
JobPlan plan_job(JobSettings& s, const JobInputs& in, const JobRanks* ranks, std::ostream& console);

// The seed of the job's random generator: a resumed job's saved one, --seed, or the clock's.
// Written into the checkpoint's header.
std::int32_t draw_job_seed(const JobSettings& s, JobCheckpoint& checkpoint);

} // namespace varandel
