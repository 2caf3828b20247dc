#include "job/run_job.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cluster/job_ranks.h"
#include "console/console_text.h"
#include "console/run_stop.h"
#include "correlation/scale_markers.h"
#include "correlation/uniform_draw.h"
#include "job/evaluate_job.h"
#include "job/job_inputs.h"
#include "job/job_plan.h"
#include "job/job_tables.h"
#include "job/memory_plan.h"
#include "log/log_file.h"
#include "log/log_job.h"
#include "long_jobs/job_checkpoint.h"
#include "outputs/job_outputs.h"
#include "outputs/job_paths.h"
#include "resampling/how_sure_stage.h"
#include "settings/job_settings.h"

namespace varandel {

namespace {

// The resamples handed to the ranks as well.
ResampleSpread resample_spread(JobRanks& ranks) {
    return [&ranks](const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                    const Table<std::int32_t>& CTEST, ResampleClaims& claims,
                    const std::function<void()>& local, const std::function<void()>& tick) {
        ranks.resample(spec, CREF, CTEST, claims, local, tick);
    };
}

// The permutation test's units handed to the ranks as well.
PermutationSpread permutation_spread(JobRanks& ranks) {
    return [&ranks](const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                    const Table<std::int32_t>& CTEST, PermutationClaims& claims,
                    const std::function<void()>& local, const std::function<void()>& tick) {
        ranks.permute(spec, CREF, CTEST, claims, local, tick);
    };
}

void run_job(JobSettings s, std::ostream& console, std::ostream& errors, JobRanks* ranks) {
    // No file the job makes or removes by itself may be one the user named. Then the log, and
    // outputs that cannot be written found now, not after hours of evaluation.
    check_job_paths(s);
    JobLogFile log(s.logfile);
    const LocalTime start = log_job_start(log);
    const auto result_lock = check_job_outputs(s);

    // The inputs, and the plan: settings fitted to the test set, the combinations, a resume,
    // the memory.
    JobInputs inputs = read_job_inputs(s, console);
    JobPlan plan = plan_job(s, inputs, ranks, console);

    // The job tables, filled from the data and the combinations, and the random generator.
    JobTables tables = make_job_tables(s, inputs, plan, console, errors);
    check_how_sure(s, tables.RAWDATA.rows());
    const std::int32_t seed = draw_job_seed(s, plan.checkpoint);
    const std::uint64_t key = random_key(SeedWords{seed, seed});

    const DataMapping& mapping = inputs.mapping;
    const std::vector<bool> uniform = log_job_configuration(
        log,
        {s.infile, s.mapfile, s.logfile, s.resultfile, mapping.rows,
         s.missing ? std::optional(static_cast<std::int32_t>(tables.left_out.size()))
                   : std::nullopt,
         mapping.columns, mapping.factors, mapping.n, s.nref, s.z, plan.ncomb, plan.processors,
         s.threads},
        tables.HEADER, tables.RAWDATA);
    // Scaled after the uniform check, which looks at the values as they were read.
    scale_markers(tables.RAWDATA.data(), mapping.n, tables.RAWDATA.rows());

    const std::int64_t resumed = evaluate_job(s, plan, tables, key, ranks, log, console, errors);
    const HowSureFigures how_sure =
        how_sure_stage(s,
                       {tables.RAWDATA, tables.CREF, tables.CTEST, tables.SSQDATA, tables.ORDERDATA,
                        resample_batch(plan.ncomb, mapping.n, tables.RAWDATA.rows(), s.threads),
                        plan.checkpoint.used ? &plan.checkpoint : nullptr,
                        ranks != nullptr ? resample_spread(*ranks) : ResampleSpread(),
                        ranks != nullptr ? permutation_spread(*ranks) : PermutationSpread()},
                       key, errors);

    write_job_outputs(s, {mapping,
                          plan.count,
                          plan.processors,
                          seed,
                          start,
                          tables.full_names,
                          uniform,
                          tables.RAWDATA,
                          {tables.SSQDATA, tables.CREF, tables.CTEST, tables.ORDERDATA},
                          key,
                          s.resample > 0 || s.null_permutations > 0 ? &how_sure : nullptr});
    retire_job_checkpoint(plan.checkpoint);

    log_job_end(log, start, s.threads, console);
    if (resumed >= 0) write_messages(console, {resumed_text(resumed, plan.ncomb)});
    write_how_sure_summary(errors, how_sure);
}

} // namespace

int run_program(int argc, char** argv, std::ostream& console, std::ostream& errors,
                JobRanks* ranks) {
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        run_job(parse_command_line(args, console, errors), console, errors, ranks);
        console.flush();
        return exit_ok;
    } catch (const RunStop& stop) {
        console.flush();
        if (*stop.what()) write_error_line(errors, stop.what());
        return stop.status();
    } catch (const std::bad_alloc&) {
        console.flush();
        errors << "varandel: out of memory\n";
        return exit_input_error;
    } catch (const std::exception& e) {
        console.flush();
        write_error_line(errors, std::string("varandel: ") + e.what());
        return exit_input_error;
    }
}

} // namespace varandel
