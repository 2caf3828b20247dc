// Saves the rows of finished combinations to the job's checkpoint while the evaluation runs.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "evaluation/evaluation_loop.h"
#include "outputs/checkpoint_file.h"
#include "tables/table.h"

namespace varandel {

class CheckpointSaver {
  public:
    // Rows of `SSQDATA` and `ORDERDATA` go to `writer` (the checkpoint `path`) as `progress`
    // marks them finished; a failure is reported on `errors`.
    CheckpointSaver(CheckpointWriter writer, std::string path, LoopProgress& progress,
                    const Table<float>& SSQDATA, const Table<std::int32_t>& ORDERDATA,
                    std::ostream& errors);
    // Appends the rows finished since the last call, syncs them and marks them saved. Called
    // from one thread at a time. After a failure, reported once, nothing more is saved: the
    // job goes on and a rerun resumes from the rows saved before it.
    void save();
    // The writer, for what is saved after the evaluation; closed after a failure, so that nothing
    // is appended after a record that may be torn.
    CheckpointWriter release();

  private:
    CheckpointWriter writer_;
    std::string path_;
    LoopProgress& progress_;
    const Table<float>& SSQDATA_;
    const Table<std::int32_t>& ORDERDATA_;
    std::ostream& errors_;
    std::int32_t saved_below_ = 0; // combinations 1..saved_below_ are all saved
    std::string records_;
    bool failed_ = false;
};

} // namespace varandel
