// The evaluation stage: every combination of the job evaluated, on this process's threads or
// together with the other MPI ranks, with progress, checkpoint and resume.
#pragma once

#include <cstdint>
#include <ostream>

#include "job/job_plan.h"
#include "job/job_settings.h"
#include "job/job_tables.h"
#include "log/log_file.h"

namespace varandel {

class JobRanks;

// Takes over the rows of an interrupted run (or starts the checkpoint), then evaluates the rest
// into SSQDATA and ORDERDATA, drawing random fallbacks by `key`; the log gets the stamps of the
// calculation's start and end.
void evaluate_job(const JobSettings& s, JobPlan& plan, JobTables& t, std::uint64_t key,
                  JobRanks* ranks, JobLogFile& log, std::ostream& console, std::ostream& errors);

} // namespace varandel
