#include "job/run_job.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cluster/job_ranks.h"
#include "combinations/comb_part.h"
#include "combinations/comb_part_enum.h"
#include "console/cancel_run.h"
#include "console/console_text.h"
#include "console/input_error_stop.h"
#include "console/run_stop.h"
#include "correlation/get_seed.h"
#include "correlation/scale_markers.h"
#include "correlation/uniform_draw.h"
#include "io/load_file.h"
#include "io/map_tma_data_file.h"
#include "io/read_tma_data_file.h"
#include "job/engine_search.h"
#include "job/evaluation_loop.h"
#include "job/job_settings.h"
#include "job/memory_plan.h"
#include "log/log_file.h"
#include "log/log_lines.h"
#include "long_jobs/checkpoint_saver.h"
#include "long_jobs/interrupt.h"
#include "long_jobs/job_checkpoint.h"
#include "long_jobs/job_monitor.h"
#include "long_jobs/progress_meter.h"
#include "order_search/best_order.h"
#include "outputs/report_outputs.h"
#include "outputs/result_file.h"
#include "tables/table.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// The most memory the job may have (the machine's, or a limit's): no input file can be larger.
std::uint64_t smallest_memory_limit() {
    std::uint64_t bytes = UINT64_MAX;
    for (const MemoryLimit& limit : memory_limits()) bytes = std::min(bytes, limit.bytes);
    return bytes;
}

// The table of the first `rows` rows of `table` (the kept data lines).
Table<float> first_rows(const Table<float>& table, std::int32_t rows) {
    Table<float> kept(table.name(), rows, table.cols());
    for (std::int32_t j = 1; j <= table.cols(); ++j)
        std::copy_n(table.column(j), rows, kept.column(j));
    return kept;
}

void run_job(JobSettings s, std::ostream& console, std::ostream& errors, JobRanks* ranks) {
    // 1. The log, and the start of the job.
    JobLogFile log(s.logfile);
    const LocalTime start = local_time_now();
    log.free_form({stamped_text(log_starting_job, start)});
    // A result file that cannot be written is found now, not after hours of evaluation.
    const auto result_lock = lock_result_path(s.resultfile);
    check_result_path(s.resultfile);
    check_report_outputs(s);

    // 2. The data file, read once, and the mapping checked against it.
    // A binary file (or /dev/zero) is refused at its first NUL byte, and no file may grow beyond
    // the memory of the machine (an endless stream).
    const std::uint64_t input_bound = smallest_memory_limit();
    InputResult<std::string> data =
        load_file(s.infile, "data file", {.text_only = true, .max_bytes = input_bound});
    if (!data.ok()) stop_on_input_error(data.error(), console);
    const InputResult<std::string> map_text =
        load_file(s.mapfile, "mapping file", {.max_bytes = input_bound});
    if (!map_text.ok()) stop_on_input_error(map_text.error(), console);
    const InputResult<DataMapping> mapped =
        map_tma_data_file(data.value(), s.infile, map_text.value(), s.mapfile);
    if (!mapped.ok()) stop_on_input_error(mapped.error(), console);
    const DataMapping& mapping = mapped.value();
    const std::int32_t n = mapping.n;
    if (mapping.lines < 2) stop_on_too_few_lines(s.infile, mapping.lines, 0);
    if (s.nref > n)
        cancel_run(console,
                   {"The reference set size (nref = " + int_text(s.nref) +
                    ") is larger than the number of markers (" + int_text(n) + ")"},
                   cancelled_input);
    const std::int32_t ntest = n - s.nref;
    // With fewer than two test markers there is no ordering to search, and every result line
    // would say only that none was found.
    if (ntest < 2)
        cancel_run(console,
                   {"The reference set size (nref = " + int_text(s.nref) + ") leaves " +
                        int_text(ntest) + " of the " + int_text(n) + " markers",
                    "for the test set; at least 2 are needed"},
                   cancelled_input);

    // 3. z cannot exceed the size of the test set.
    fit_to_test_set(s, ntest, console);
    if (const std::string limit = best_order_limit_message(s.engine, ntest); !limit.empty())
        throw RunStop(exit_input_error, "varandel: " + limit);

    // 4. The number of combinations.
    const std::int64_t count = comb_part_enum(n, s.nref, 1, s.z);
    const std::int32_t ncomb = static_cast<std::int32_t>(std::min<std::int64_t>(s.maxc, count));

    // An interrupted run of this job resumes; one of another job is refused before anything
    // is allocated.
    JobCheckpoint checkpoint = find_job_checkpoint(
        s.resultfile, job_checkpoint_header(s, data.value(), map_text.value(), n, ncomb),
        s.seed.has_value(), s.restart);

    // 5. Processors (the thread count is a setting).
    const std::int32_t processors = omp_get_num_procs();

    // 6. The job tables, once, at their final sizes.
    // The evaluation starts no more threads than combinations, or than processors when the
    // threads share each combination.
    const std::int32_t working_threads = std::min(s.threads, std::max(ncomb, processors));
    const std::uint64_t need =
        job_memory_need({ncomb, n, s.nref, mapping.lines, working_threads,
                         data.value().size() + map_text.value().size(),
                         !s.report.empty() || !s.table.empty(), ranks != nullptr});
    if (const auto limit =
            exceeded_memory_limit(memory_limits(), need, working_threads, process_mapped_bytes()))
        throw RunStop(exit_input_error,
                      "varandel: the job's " + int_text(ncomb) + " combinations need " +
                          std::to_string(job_memory_with_headroom(need) / (1024 * 1024)) +
                          " MiB of memory, more than " + limit->what + " allows (" +
                          std::to_string(limit->bytes / (1024 * 1024)) + " MiB); lower maxc or z");
    Table<std::string> HEADER("HEADER", n, 1, std::string(10, ' '));
    Table<float> RAWDATA("RAWDATA", mapping.lines, n);
    Table<std::int32_t> CREF("CREF", ncomb, s.nref);
    Table<std::int32_t> CTEST("CTEST", ncomb, ntest);
    Table<float> SSQDATA("SSQDATA", ncomb, s.nref + 1);
    Table<std::int32_t> ORDERDATA("ORDERDATA", ncomb, ntest);

    // 7.-9. The data, and the combination tables.
    const InputResult<DataFileRead> read =
        read_tma_data_file(data.value(), s.infile, mapping,
                           s.missing.value_or(MissingValues::refuse), HEADER, RAWDATA);
    if (!read.ok()) stop_on_input_error(read.error(), console);
    // The full marker names, for the outputs that show them, before the text is given back.
    const std::vector<std::string> full_names = report_marker_names(s, data.value(), mapping);
    std::string().swap(data.value()); // the text is not needed during the evaluation
    const std::vector<std::int64_t>& left_out = read.value().left_out;
    if (!left_out.empty()) {
        write_error_line(errors, left_out_message(s.infile, left_out));
        if (read.value().lines < 2)
            stop_on_too_few_lines(s.infile, read.value().lines, left_out.size());
        RAWDATA = first_rows(RAWDATA, read.value().lines);
    }
    const std::int32_t lines = RAWDATA.rows();
    comb_part(n, s.nref, 1, s.z, CREF);
    comb_complement(n, CREF, CTEST);

    // 10.-11. The random generator, seeded once.
    // A resumed job draws with the seed of its first run.
    const std::int32_t seed = checkpoint.resuming ? checkpoint.header.seed
                              : s.seed            ? static_cast<std::int32_t>(*s.seed)
                                                  : get_seed();
    const SeedWords SEED = {seed, seed};
    const std::uint64_t key = random_key(SEED);
    checkpoint.header.seed = seed;

    // 12. The configuration echo and the marker names.
    log.free_form({});
    for (const std::string& l : log_configuration_lines(
             {s.infile, s.mapfile, s.logfile, s.resultfile, mapping.rows,
              s.missing ? std::optional(static_cast<std::int32_t>(left_out.size())) : std::nullopt,
              mapping.columns, mapping.factors, n, s.nref, s.z, ncomb, processors, s.threads}))
        log.line(l);
    std::vector<std::string> names(HEADER.data(), HEADER.data() + HEADER.size());
    log.line(log_marker_line(names));

    // 13. Uniform markers.
    const std::vector<bool> uniform = uniform_markers(RAWDATA);
    if (any_uniform(uniform)) {
        log.line(log_uniform_line(uniform));
        for (const std::string& w : uniform_warning_lines()) log.free_form({w});
    }
    log.free_form({});
    // Scaled after the uniform check, which looks at the values as they were read.
    scale_markers(RAWDATA.data(), n, lines);

    // The rows of an interrupted run, or a new checkpoint.
    LoopProgress progress(ncomb);
    CheckpointWriter checkpoint_writer;
    std::int64_t resumed = 0;
    if (checkpoint.used) {
        resumed = open_job_checkpoint(checkpoint, SSQDATA, ORDERDATA, progress, checkpoint_writer,
                                      errors);
        set_job_resumable(true);
    }

    // 14.-16. The evaluation. The console lines so far are shown before it starts, also where
    // standard output is a pipe or a file, and are not lost if the job is interrupted.
    console.flush();
    log.free_form({stamped_text(log_starting_calculations, local_time_now())});
    const EngineSearch search = engine_search(s.engine);
    {
        ProgressMeter meter(progress_style(s.progress, isatty(STDERR_FILENO) == 1), errors, ncomb,
                            resumed, terminal_width());
        std::optional<CheckpointSaver> saver;
        if (checkpoint.used)
            saver.emplace(std::move(checkpoint_writer), checkpoint.path, progress, SSQDATA,
                          ORDERDATA, errors);
        JobMonitor monitor(progress, &meter, saver ? &*saver : nullptr, resumed,
                           s.checkpoint_interval);
        const auto local = [&] {
            evaluation_loop(ncomb, n, s.nref, lines, RAWDATA, CREF, CTEST, SSQDATA, ORDERDATA, key,
                            s.threads, search.each, search.shared, &progress);
        };
        if (ranks != nullptr)
            ranks->evaluate({n, s.nref, lines, ncomb, s.threads, key, s.engine}, RAWDATA, CREF,
                            CTEST, SSQDATA, ORDERDATA, progress, local);
        else
            local();
    }
    log.free_form({stamped_text(log_finished_calculation, local_time_now())});

    // 17. The result file.
    write_result_file(s.resultfile, {SSQDATA, CREF, CTEST, ORDERDATA}, n, s.nref);
    write_report_outputs(s, {mapping,
                             count,
                             processors,
                             seed,
                             start,
                             full_names,
                             uniform,
                             RAWDATA,
                             {SSQDATA, CREF, CTEST, ORDERDATA},
                             key});
    // Every output is complete: the checkpoint has served. Should removing it fail, a rerun
    // would only write the same outputs again.
    if (checkpoint.used) {
        set_job_resumable(false);
        (void)remove_checkpoint(checkpoint.path);
    }

    // 18.-20. The elapsed time, and the summary.
    const LocalTime end = local_time_now();
    log.free_form({stamped_text(log_finished_collecting, end)});
    log.free_form({});
    const ElapsedTexts elapsed = elapsed_texts(elapsed_seconds(start, end));
    log.free_form({elapsed_line(elapsed)});
    log.close();
    write_free_form(console, {console_summary_line(s.threads, elapsed)});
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
