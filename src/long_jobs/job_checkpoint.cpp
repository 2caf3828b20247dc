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
    return errno == ENOENT;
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
    h.seed = s.seed ? static_cast<std::int32_t>(*s.seed) : 0;
    return h;
}

std::string checkpoint_path(const std::string& resultfile) {
    return resultfile + ".ckpt";
}

JobCheckpoint find_job_checkpoint(const std::string& resultfile, const CheckpointHeader& now,
                                  bool seed_given, bool restart) {
    JobCheckpoint c;
    c.header = now;
    if (!result_is_a_file(resultfile)) return c;
    c.used = true;
    c.path = checkpoint_path(resultfile);
    if (restart) return c;
    const CheckpointHeaderRead read = read_checkpoint_header(c.path);
    if (read.error == ENOENT) return c;
    if (read.error != 0)
        throw RunStop(exit_input_error, "varandel: cannot read checkpoint '" + c.path +
                                            "': " + std::strerror(read.error));
    const CheckpointHeader& saved = read.parsed.header;
    switch (read.parsed.fault) {
    case CheckpointHeaderFault::foreign:
        refuse(c, "'" + c.path + "' is not a checkpoint of varandel");
    case CheckpointHeaderFault::other_format:
        refuse(c, "the checkpoint '" + c.path + "' is in format " + std::to_string(saved.format) +
                      ", this version reads format " + std::to_string(checkpoint_format));
    case CheckpointHeaderFault::damaged:
        refuse(c, "the checkpoint '" + c.path + "' is damaged: its header cannot be read");
    case CheckpointHeaderFault::none:
        break;
    }
    const std::vector<std::string> changed = checkpoint_differences(saved, now, seed_given);
    if (!changed.empty())
        refuse(c, "the checkpoint '" + c.path + "' belongs to another job: " + joined(changed) +
                      (changed.size() == 1 ? " differs" : " differ") + " from when it was written");
    c.resuming = true;
    c.header.seed = saved.seed;
    c.header_size = read.parsed.size;
    return c;
}

std::int64_t open_job_checkpoint(const JobCheckpoint& c, Table<float>& SSQDATA,
                                 Table<std::int32_t>& ORDERDATA, LoopProgress& progress,
                                 CheckpointWriter& writer, std::ostream& errors) {
    const auto cannot = [&c](const char* what, int error) {
        throw RunStop(exit_input_error, std::string("varandel: cannot ") + what + " checkpoint '" +
                                            c.path + "': " + std::strerror(error));
    };
    if (!c.resuming) {
        // The header is written whole or not at all; the rows are then appended to it.
        const std::string header = checkpoint_header_text(c.header);
        SafeFileWriter out(c.path, &interrupt_temporaries());
        out.write(header);
        if (const int error = out.commit(); error != 0) cannot("write", error);
        if (const int error = writer.reopen(c.path, header.size()); error != 0)
            cannot("write", error);
        return 0;
    }
    std::int64_t done = 0;
    const CheckpointRowsRead read = read_checkpoint_rows(
        c.path, c.header_size, c.header.nref, c.header.n - c.header.nref,
        [&](const CheckpointRow& row) {
            if (row.comb < 1 || row.comb > progress.ncomb) return;
            auto& state = progress.state[static_cast<std::size_t>(row.comb - 1)];
            if (state.load(std::memory_order_relaxed) == comb_saved) return;
            for (std::int32_t k = 1; k <= SSQDATA.cols(); ++k)
                SSQDATA(row.comb, k) = row.ssq[static_cast<std::size_t>(k - 1)];
            for (std::int32_t k = 1; k <= ORDERDATA.cols(); ++k)
                ORDERDATA(row.comb, k) = row.order[static_cast<std::size_t>(k - 1)];
            state.store(comb_saved, std::memory_order_relaxed);
            ++done;
        });
    if (read.error != 0) cannot("read", read.error);
    if (const int error = writer.reopen(c.path, read.valid_size); error != 0)
        cannot("write", error);
    write_error_line(errors, "varandel: resuming from checkpoint '" + c.path +
                                 "': " + std::to_string(done) + " of " +
                                 std::to_string(progress.ncomb) + " combinations already done");
    return done;
}

void retire_job_checkpoint(const JobCheckpoint& checkpoint) {
    if (!checkpoint.used) return;
    set_job_resumable(false);
    (void)remove_checkpoint(checkpoint.path);
}

} // namespace varandel
