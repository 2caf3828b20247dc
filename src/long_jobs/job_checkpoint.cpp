/*
 * Decides whether a job keeps a checkpoint beside its result file, checks any file found there
 * against the current job, loads its saved rows, and removes it once the job is done. The calls
 * run in order: job_checkpoint_header builds the current job's header, find_job_checkpoint locks
 * and validates the path, open_job_checkpoint either writes a fresh header or reloads the saved
 * rows into the tables and progress states, and retire_job_checkpoint removes the file. Every
 * refusal is thrown as RunStop with exit_input_error.
 */
#include "long_jobs/job_checkpoint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console/console_text.h"
#include "console/run_stop.h"
#include "long_jobs/interrupt.h"
#include "outputs/content_hash.h"
#include "outputs/safe_file_writer.h"

namespace varandel {

namespace {

// Used for checkpoints this job could replace, so the message offers --restart and names the file
// it would overwrite.
[[noreturn]] void refuse(const JobCheckpoint& c, const std::string& why) {
    throw RunStop(exit_input_error, "varandel: " + why +
                                        "; to start the job afresh, run the same " +
                                        "command with --restart (this replaces '" + c.path + "')");
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// A checkpoint only where the result file is replaced through a rename: a device or a pipe has
// no place beside it.
bool result_is_a_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    // A result file that does not exist yet still counts, since it will be created by a rename;
    // any other stat failure means no checkpoint.
    return errno == ENOENT;
}

// Something that is not a checkpoint stands at the checkpoint's path: it is not this job's to
// replace or remove, --restart or not.
[[noreturn]] void refuse_taken_path(const JobCheckpoint& c, const std::string& what) {
    // With an empty `what` the message reads "'p' is not a checkpoint of varandel, ...".
    throw RunStop(exit_input_error, "varandel: '" + c.path + "' is " +
                                        (what.empty() ? "" : what + ", ") +
                                        "not a checkpoint of varandel, and stands where the " +
                                        "job keeps its checkpoint; move it away or give the job " +
                                        "another result file");
}

// The checkpoint's path holds a regular file or nothing: a link could lead the checkpoint onto
// another file, and opening a pipe would wait for a writer.
void refuse_what_is_no_file(const JobCheckpoint& c) {
    struct stat st {};
    // lstat does not follow links, so a link is refused here before its target is looked at;
    // nothing at the path means nothing to refuse.
    if (lstat(c.path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) refuse_taken_path(c, "a symbolic link");
    if (S_ISDIR(st.st_mode)) refuse_taken_path(c, "a directory");
    if (S_ISFIFO(st.st_mode)) refuse_taken_path(c, "a named pipe");
    if (!S_ISREG(st.st_mode)) refuse_taken_path(c, "a device or a socket");
}

// Locks the checkpoint file now at the path; another job's refuses this one.
void lock_checkpoint(JobCheckpoint& c) {
    // The lock is shared, so copies of the JobCheckpoint keep it held.
    c.lock = std::make_shared<OutputLock>(c.path);
    if (c.lock->busy())
        throw RunStop(exit_input_error,
                      "varandel: the checkpoint '" + c.path +
                          "' is in use by another job on the same result file; give this job " +
                          "its own result file");
}

} // namespace

CheckpointHeader job_checkpoint_header(const JobSettings& s, std::string_view data,
                                       std::string_view map, std::int32_t n, std::int32_t ncomb) {
    CheckpointHeader h;
    h.data_hash = content_hash(data);
    h.mapping_hash = content_hash(map);
    h.n = n;
    h.nref = s.nref;
    h.z = s.z;
    h.maxc = s.maxc;
    h.ncomb = ncomb;
    h.engine = std::string(engine_name(s.engine));
    // Without a seed the header holds 0; a resumed job replaces it with the saved seed.
    h.seed = s.seed ? static_cast<std::int32_t>(*s.seed) : 0;
    return h;
}

std::string checkpoint_path(const std::string& resultfile) {
    // Example: "out.tsv" gives "out.tsv.ckpt".
    return resultfile + ".ckpt";
}

JobCheckpoint find_job_checkpoint(const std::string& resultfile, const CheckpointHeader& now,
                                  bool seed_given, bool restart) {
    JobCheckpoint c;
    c.header = now;
    // Not a regular result file: used stays false, with no path and no lock, and
    // retire_job_checkpoint does nothing.
    if (!result_is_a_file(resultfile)) return c;
    c.used = true;
    c.path = checkpoint_path(resultfile);
    refuse_what_is_no_file(c);
    lock_checkpoint(c);
    const CheckpointHeaderRead read = read_checkpoint_header(c.path);
    // No checkpoint yet: used but not resuming, so open_job_checkpoint writes a fresh header.
    if (read.error == ENOENT) return c;
    if (read.error != 0)
        throw RunStop(exit_input_error, "varandel: cannot read checkpoint '" + c.path +
                                            "': " + std::strerror(read.error));
    // A foreign file is refused even with --restart, since restarting would overwrite it.
    if (read.parsed.fault == CheckpointHeaderFault::foreign) refuse_taken_path(c, "");
    // With --restart, resuming stays false, so open_job_checkpoint replaces the old checkpoint.
    if (restart) return c;
    const CheckpointHeader& saved = read.parsed.header;
    // refuse never returns, so the cases do not fall through.
    switch (read.parsed.fault) {
    case CheckpointHeaderFault::other_format:
        refuse(c, "the checkpoint '" + c.path + "' is in format " + std::to_string(saved.format) +
                      ", this version reads format " + std::to_string(checkpoint_format));
    case CheckpointHeaderFault::damaged:
        refuse(c, "the checkpoint '" + c.path + "' is damaged: its header cannot be read");
    case CheckpointHeaderFault::foreign: // refused above
    case CheckpointHeaderFault::none:
        break;
    }
    const std::vector<std::string> changed = checkpoint_differences(saved, now, seed_given);
    if (!changed.empty())
        refuse(c, "the checkpoint '" + c.path + "' belongs to another job: " + joined(changed) +
                      (changed.size() == 1 ? " differs" : " differ") + " from when it was written");
    c.resuming = true;
    // From here an interrupt tells that rerunning resumes: the checkpoint is there already.
    set_job_resumable(true);
    // The saved seed is adopted so the resumed combinations continue with the seed the saved ones
    // used.
    c.header.seed = saved.seed;
    // Where the rows start, for read_checkpoint_rows.
    c.header_size = read.parsed.size;
    return c;
}

std::int64_t open_job_checkpoint(JobCheckpoint& c, Table<float>& SSQDATA,
                                 Table<std::int32_t>& ORDERDATA, LoopProgress& progress,
                                 CheckpointWriter& writer, std::ostream& errors,
                                 const std::function<bool(const CheckpointRow&)>& valid) {
    const auto cannot = [&c](const char* what, int error) {
        throw RunStop(exit_input_error, std::string("varandel: cannot ") + what + " checkpoint '" +
                                            c.path + "': " + std::strerror(error));
    };
    if (!c.resuming) {
        // The header is written whole or not at all; the rows are then appended to it.
        const std::string header = checkpoint_header_text(c.header);
        // Registered with the interrupt registry, so an interrupt removes the temporary file and a
        // header is either committed whole or not at all.
        SafeFileWriter out(c.path, &interrupt_temporaries());
        out.write(header);
        if (const int error = out.commit(); error != 0) cannot("write", error);
        // The new file replaced the one locked so far: this job takes the new one's lock.
        lock_checkpoint(c);
        if (const int error = writer.reopen(c.path, header.size()); error != 0)
            cannot("write", error);
        // A fresh checkpoint has no rows done.
        return 0;
    }
    std::int64_t done = 0, rejected = 0;
    const CheckpointRowsRead read = read_checkpoint_rows(
        c.path, c.header_size, c.header.nref, c.header.n - c.header.nref,
        [&](const CheckpointRow& row) {
            // Rows outside 1..ncomb are skipped and not counted as rejected.
            if (row.comb < 1 || row.comb > progress.ncomb) return;
            auto& state = progress.state[static_cast<std::size_t>(row.comb - 1)];
            // A second row for a combination already loaded is ignored, so the first one read
            // wins.
            if (state.load(std::memory_order_relaxed) == comb_saved) return;
            if (!valid(row)) {
                ++rejected;
                return;
            }
            for (std::int32_t k = 1; k <= SSQDATA.cols(); ++k)
                SSQDATA(row.comb, k) = row.ssq[static_cast<std::size_t>(k - 1)];
            for (std::int32_t k = 1; k <= ORDERDATA.cols(); ++k)
                ORDERDATA(row.comb, k) = row.order[static_cast<std::size_t>(k - 1)];
            // Marked saved, so the CheckpointSaver does not append it again.
            state.store(comb_saved, std::memory_order_relaxed);
            ++done;
        },
        [&c](CheckpointUnit&& unit) { c.units.push_back(std::move(unit)); });
    if (read.error != 0) cannot("read", read.error);
    // Appending resumes at valid_size, the end of what the read accepted.
    if (const int error = writer.reopen(c.path, read.valid_size); error != 0)
        cannot("write", error);
    write_error_line(errors, "varandel: resuming from checkpoint '" + c.path +
                                 "': " + std::to_string(done) + " of " +
                                 std::to_string(progress.ncomb) + " combinations already done");
    // Example: one rejection reads "1 saved combination does not agree with the data and is
    // computed again".
    if (rejected > 0)
        write_error_line(
            errors, "varandel: " + std::to_string(rejected) +
                        (rejected == 1 ? " saved combination does" : " saved combinations do") +
                        " not agree with the data and " + (rejected == 1 ? "is" : "are") +
                        " computed again");
    return done;
}

void retire_job_checkpoint(const JobCheckpoint& checkpoint) {
    if (!checkpoint.used) return;
    // Cleared first, so an interrupt from here on no longer says that rerunning resumes.
    set_job_resumable(false);
    // Another job may have replaced the file meanwhile (its lock was then not ours to hold).
    if (!checkpoint.lock || !checkpoint.lock->holds(checkpoint.path)) return;
    const CheckpointHeaderRead read = read_checkpoint_header(checkpoint.path);
    // Removed only when its header reads cleanly and matches this job's header, with the seed
    // compared too; the removal's result is ignored.
    if (read.error != 0 || read.parsed.fault != CheckpointHeaderFault::none ||
        !checkpoint_differences(read.parsed.header, checkpoint.header, true).empty())
        return;
    (void)remove_checkpoint(checkpoint.path);
}

} // namespace varandel
