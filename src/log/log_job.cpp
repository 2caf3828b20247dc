/*
 * Writes the job's log at its start, after its configuration and at its end. log_job_start's
 * returned time is what log_job_end measures the elapsed time from, and log_job_end closes the
 * log, so nothing can be logged after it.
 */
#include "log/log_job.h"

#include "console/console_text.h"

namespace varandel {

LocalTime log_job_start(JobLogFile& log) {
    const LocalTime start = local_time_now();
    log.free_form({stamped_text(log_starting_job, start)});
    return start;
}

std::vector<bool> log_job_configuration(JobLogFile& log, const LogConfig& config,
                                        const Table<std::string>& HEADER,
                                        const Table<float>& RAWDATA) {
    log.free_form({});
    for (const std::string& l : log_configuration_lines(config)) log.line(l);
    std::vector<std::string> names(HEADER.data(), HEADER.data() + HEADER.size());
    log.line(log_marker_line(names));

    // The flags come from RAWDATA as passed in, and they are also returned to the caller; warning
    // lines are written only when some marker is flagged.
    std::vector<bool> uniform = uniform_markers(RAWDATA);
    if (any_uniform(uniform)) {
        log.line(log_uniform_line(uniform));
        for (const std::string& w : uniform_warning_lines()) log.free_form({w});
    }
    log.free_form({});
    return uniform;
}

void log_job_end(JobLogFile& log, const LocalTime& start, std::int32_t threads,
                 std::ostream& console) {
    const LocalTime end = local_time_now();
    log.free_form({stamped_text(log_finished_collecting, end)});
    log.free_form({});
    const ElapsedTexts elapsed = elapsed_texts(elapsed_seconds(start, end));
    log.free_form({elapsed_line(elapsed)});
    // Closed before the console summary, so a late write error or a removed log throws RunStop and
    // the summary is never printed.
    log.close();
    write_free_form(console, {console_summary_line(threads, elapsed)});
}

} // namespace varandel
