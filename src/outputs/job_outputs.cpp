#include "outputs/job_outputs.h"

#include "outputs/result_file.h"

namespace varandel {

std::unique_ptr<OutputLock> check_job_outputs(const JobSettings& s) {
    auto result_lock = lock_result_path(s.resultfile);
    check_result_path(s.resultfile);
    check_report_outputs(s);
    return result_lock;
}

void write_job_outputs(const JobSettings& s, const FinishedJob& job) {
    write_result_file(s.resultfile, job.tables, job.mapping.n, s.nref);
    write_report_outputs(s, job);
}

} // namespace varandel
