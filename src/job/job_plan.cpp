#include "job/job_plan.h"

#include <omp.h>

#include <algorithm>
#include <string>

#include "combinations/comb_part_enum.h"
#include "console/run_stop.h"
#include "correlation/get_seed.h"
#include "job/memory_plan.h"
#include "order_search/best_order.h"
#include "text/text_output.h"

namespace varandel {

JobPlan plan_job(JobSettings& s, const JobInputs& in, const JobRanks* ranks,
                 std::ostream& console) {
    const DataMapping& mapping = in.mapping;
    const std::int32_t n = mapping.n;
    // z cannot exceed the size of the test set.
    fit_to_test_set(s, in.ntest, console);
    if (const std::string limit = best_order_limit_message(s.engine, in.ntest); !limit.empty())
        throw RunStop(exit_input_error, "varandel: " + limit);

    JobPlan plan;
    plan.count = comb_part_enum(n, s.nref, 1, s.z);
    plan.ncomb = static_cast<std::int32_t>(std::min<std::int64_t>(s.maxc, plan.count));

    // An interrupted run of this job resumes; one of another job is refused before anything
    // is allocated.
    plan.checkpoint = find_job_checkpoint(
        s.resultfile, job_checkpoint_header(s, in.data, in.map_text, n, plan.ncomb),
        s.seed.has_value(), s.restart);

    // Processors (the thread count is a setting).
    plan.processors = omp_get_num_procs();

    // The evaluation starts no more threads than combinations, or than processors when the
    // threads share each combination.
    const std::int32_t working_threads = std::min(s.threads, std::max(plan.ncomb, plan.processors));
    const std::uint64_t need = job_memory_need(
        {plan.ncomb, n, s.nref, mapping.lines, working_threads, in.data.size() + in.map_text.size(),
         !s.report.empty() || !s.table.empty(), std::min(in.data.find('\n'), in.data.size()),
         ranks != nullptr, s.resample, s.null_permutations});
    if (const auto limit =
            exceeded_memory_limit(memory_limits(), need, working_threads, process_mapped_bytes()))
        throw RunStop(exit_input_error,
                      "varandel: the job's " + int_text(plan.ncomb) + " combinations need " +
                          std::to_string(job_memory_with_headroom(need) / (1024 * 1024)) +
                          " MiB of memory, more than " + limit->what + " allows (" +
                          std::to_string(limit->bytes / (1024 * 1024)) + " MiB); lower maxc or z");
    return plan;
}

std::int32_t draw_job_seed(const JobSettings& s, JobCheckpoint& checkpoint) {
    // A resumed job draws with the seed of its first run.
    const std::int32_t seed = checkpoint.resuming ? checkpoint.header.seed
                              : s.seed            ? static_cast<std::int32_t>(*s.seed)
                                                  : get_seed();
    checkpoint.header.seed = seed;
    return seed;
}

} // namespace varandel
