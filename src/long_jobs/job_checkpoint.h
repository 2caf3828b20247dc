// The job's checkpoint beside its result file (RESULT.ckpt): whether a rerun resumes, the rows
// it takes over, and the checkpoint a fresh job starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/evaluation_loop.h"
#include "outputs/checkpoint.h"
#include "outputs/checkpoint_file.h"
#include "outputs/output_lock.h"
#include "settings/job_settings.h"
#include "tables/table.h"

namespace varandel {

struct JobCheckpoint {
    bool used = false; // false where the result goes to a device or a pipe
    std::string path;
    bool resuming = false;
    CheckpointHeader header;     // this job's; when resuming, the seed is the saved one
    std::size_t header_size = 0; // of the saved checkpoint
    // The lock on the checkpoint file this job uses: while a job holds it, no other job resumes,
    // replaces or removes that file.
    std::shared_ptr<OutputLock> lock;
    // The saved units of the repeated evaluations, read with the rows when resuming.
    std::vector<CheckpointUnit> units;
    // After the evaluation: the checkpoint open for the repeated evaluations' units; closed when
    // saving failed during the evaluation.
    CheckpointWriter writer;
};

// The header that names the job: the input texts by their content, the corrected settings, the
// engine and the seed of --seed (0 without it: the clock's seed is filled in once drawn).
CheckpointHeader job_checkpoint_header(const JobSettings& s, std::string_view data,
                                       std::string_view map, std::int32_t n, std::int32_t ncomb);

// The checkpoint path of a result file.
std::string checkpoint_path(const std::string& resultfile);

// Looks for a checkpoint of the job described by `now` (its seed counts only when
// `seed_given`), and locks it. With `restart` an existing one is ignored and later replaced. A
// checkpoint of another job, of another format or a damaged one throws RunStop(exit_input_error)
// with a message that names what differs and suggests --restart. A path that another job's
// checkpoint holds, or that is taken by something that is not a checkpoint (a foreign file, a
// pipe, a device, a link), is refused whatever `restart` says.
JobCheckpoint find_job_checkpoint(const std::string& resultfile, const CheckpointHeader& now,
                                  bool seed_given, bool restart);

// Resuming: reads the saved rows into SSQDATA and ORDERDATA, marks them saved in `progress`,
// says on `errors` how many combinations were already done, and returns the checkpoint opened
// for appending (a torn last record cut off). Starting afresh: writes a new checkpoint with the
// header, and locks it. Returns the number of combinations already done. A checkpoint that cannot
// be written throws RunStop(exit_input_error). `valid` judges each saved row before it is taken;
// a row it rejects is computed again, and `errors` says how many were.
std::int64_t open_job_checkpoint(JobCheckpoint& checkpoint, Table<float>& SSQDATA,
                                 Table<std::int32_t>& ORDERDATA, LoopProgress& progress,
                                 CheckpointWriter& writer, std::ostream& errors,
                                 const std::function<bool(const CheckpointRow&)>& valid);

// Every output is complete: the checkpoint has served and is removed, but only while this job
// holds it and its header still names this job. Should removing it fail, a rerun would only
// write the same outputs again.
void retire_job_checkpoint(const JobCheckpoint& checkpoint);

} // namespace varandel
