/*
 * Runs a job's evaluation stage: it takes over rows from a checkpoint when one is used, then
 * evaluates the remaining combinations into SSQDATA and ORDERDATA while a monitor drives the
 * progress meter and the checkpoint saver. All of these share one LoopProgress, whose
 * per-combination states let the loop skip resumed rows and let the saver see finished ones. The
 * log is stamped at the start and the end of the calculation.
 */
#include "job/evaluate_job.h"

#include <unistd.h>

#include <optional>

#include "cluster/job_ranks.h"
#include "evaluation/engine_search.h"
#include "evaluation/evaluation_loop.h"
#include "log/log_lines.h"
#include "long_jobs/checkpoint_saver.h"
#include "long_jobs/interrupt.h"
#include "long_jobs/job_monitor.h"
#include "long_jobs/progress_meter.h"
#include "long_jobs/resumed_rows.h"

namespace varandel {

std::string resumed_text(std::int64_t resumed, std::int32_t ncomb) {
    return "Resumed from the checkpoint: " + std::to_string(resumed) + " of " +
           std::to_string(ncomb) + " combinations taken from it";
}

std::int64_t evaluate_job(const JobSettings& s, JobPlan& plan, JobTables& t, std::uint64_t key,
                          JobRanks* ranks, JobLogFile& log, std::ostream& console,
                          std::ostream& errors) {
    const std::int32_t ncomb = plan.ncomb;
    const std::int32_t n = t.RAWDATA.cols();
    const std::int32_t lines = t.RAWDATA.rows();
    JobCheckpoint& checkpoint = plan.checkpoint;

    // The rows of an interrupted run, or a new checkpoint.
    LoopProgress progress(ncomb);
    CheckpointWriter checkpoint_writer;
    std::int64_t resumed = 0;
    if (checkpoint.used) {
        // The lambda checks a checkpoint row against the current RAWDATA, CREF, CTEST and key.
        resumed =
            open_job_checkpoint(checkpoint, t.SSQDATA, t.ORDERDATA, progress, checkpoint_writer,
                                errors, [&](const CheckpointRow& row) {
                                    return resumed_row_agrees(row, t.RAWDATA, t.CREF, t.CTEST, key);
                                });
        set_job_resumable(true);
    }
    // A resumed run's log says so: its times are those of this run alone.
    if (checkpoint.resuming) log.free_form({resumed_text(resumed, ncomb)});

    // The console lines so far are shown before the evaluation starts, also where standard
    // output is a pipe or a file, and are not lost if the job is interrupted.
    console.flush();
    log.free_form({stamped_text(log_starting_calculations, local_time_now())});
    const EngineSearch search = engine_search(s.engine);
    {
        ProgressMeter meter(progress_style(s.progress, isatty(STDERR_FILENO) == 1), errors, ncomb,
                            resumed, width_of_the_terminal);
        std::optional<CheckpointSaver> saver;
        // The saver takes the writer by move, so it is handed back to the checkpoint through
        // release only after the monitor has stopped.
        if (checkpoint.used)
            saver.emplace(std::move(checkpoint_writer), checkpoint.path, progress, t.SSQDATA,
                          t.ORDERDATA, errors);
        JobMonitor monitor(progress, &meter, saver ? &*saver : nullptr, resumed,
                           s.checkpoint_interval);
        // The local loop is wrapped so that the ranks path can run it as this process's share
        // while it serves the other ranks.
        const auto local = [&] {
            evaluation_loop(ncomb, n, s.nref, lines, t.RAWDATA, t.CREF, t.CTEST, t.SSQDATA,
                            t.ORDERDATA, key, s.threads, search.each, search.shared, &progress);
        };
        if (ranks != nullptr)
            ranks->evaluate({n, s.nref, lines, ncomb, s.threads, key, s.engine}, t.RAWDATA, t.CREF,
                            t.CTEST, t.SSQDATA, t.ORDERDATA, progress, local);
        else
            local();
        monitor.stop();
        if (saver) checkpoint.writer = saver->release();
    }
    log.free_form({stamped_text(log_finished_calculation, local_time_now())});
    // -1 marks a run that did not resume, so a resumed run that took over 0 rows still returns 0.
    return checkpoint.resuming ? resumed : -1;
}

} // namespace varandel
