#include "outputs/job_outputs.h"

#include "long_jobs/interrupt.h"
#include "outputs/result_file.h"

namespace varandel {

std::unique_ptr<OutputLock> check_job_outputs(const JobSettings& s) {
    auto result_lock = lock_result_path(s.resultfile);
    check_result_path(s.resultfile);
    check_report_outputs(s);
    return result_lock;
}

void write_job_outputs(const JobSettings& s, const FinishedJob& job) {
    // An interrupt once the result file is complete names what is still missing.
    set_outputs_missing(unwritten_outputs_text(s.table, s.report));
    write_result_file(s.resultfile, job.tables, job.mapping.n, s.nref);
    write_report_outputs(s, job);
    set_outputs_missing("");
}

} // namespace varandel
