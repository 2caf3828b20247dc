// The evaluation stage: every combination of the job evaluated, on this process's threads or
// together with the other MPI ranks, with progress, checkpoint and resume.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "job/job_plan.h"
#include "job/job_tables.h"
#include "log/log_file.h"
#include "settings/job_settings.h"

namespace varandel {

class JobRanks;

// Takes over the rows of an interrupted run (or starts the checkpoint), then evaluates the rest
// into SSQDATA and ORDERDATA, drawing random fallbacks by `key`; the log gets the stamps of the
// calculation's start and end, and for a resumed run how many rows it took over. Returns that
// number, or -1 for a run that did not resume.
std::int64_t evaluate_job(const JobSettings& s, JobPlan& plan, JobTables& t, std::uint64_t key,
                          JobRanks* ranks, JobLogFile& log, std::ostream& console,
                          std::ostream& errors);

// The line of the log and of the console that says a run resumed with `resumed` of `ncomb`
// combinations from the checkpoint.
std::string resumed_text(std::int64_t resumed, std::int32_t ncomb);

} // namespace varandel
