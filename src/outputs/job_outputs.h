// The job's output files as a stage: checked before the evaluation, written after it.
#pragma once

#include <memory>

#include "outputs/output_lock.h"
#include "outputs/report_outputs.h"
#include "settings/job_settings.h"

namespace varandel {

// Locks the result file and checks that the result file, the report and the table can be
// written later, so that no evaluation runs for outputs it cannot write (RunStop). The lock is
// held as long as the returned value lives.
std::unique_ptr<OutputLock> check_job_outputs(const JobSettings& s);

// Writes the result file, then the report and the table where asked for.
void write_job_outputs(const JobSettings& s, const FinishedJob& job);

} // namespace varandel
