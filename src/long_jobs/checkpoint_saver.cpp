/*
 * Copies each newly finished combination's rows from the result tables into the checkpoint as the
 * evaluation runs, marking each one saved. saved_below_ remembers the length of the leading run
 * that needs no rescan. A failed write closes the path for the rest of the run: save does nothing
 * more, and release then hands back an empty writer.
 */
#include "long_jobs/checkpoint_saver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/console_text.h"
#include "long_jobs/interrupt.h"
#include "outputs/checkpoint.h"

namespace varandel {

CheckpointSaver::CheckpointSaver(CheckpointWriter writer, std::string path, LoopProgress& progress,
                                 const Table<float>& SSQDATA, const Table<std::int32_t>& ORDERDATA,
                                 std::ostream& errors)
    : writer_(std::move(writer)), path_(std::move(path)), progress_(progress), SSQDATA_(SSQDATA),
      ORDERDATA_(ORDERDATA), errors_(errors) {}

void CheckpointSaver::save() {
    if (failed_ || !writer_.is_open()) return;
    // Combinations above the claim counter have not been started, so the search stops there.
    const auto end = static_cast<std::int32_t>(
        std::min<std::int64_t>(progress_.claimed.load(std::memory_order_relaxed), progress_.ncomb));
    CheckpointRow row;
    row.ssq.resize(static_cast<std::size_t>(SSQDATA_.cols()));
    row.order.resize(static_cast<std::size_t>(ORDERDATA_.cols()));
    // The record buffer is reused across calls to avoid reallocating it.
    records_.clear();
    std::int32_t newly_saved_below = saved_below_;
    // Stays true until the first combination still in comb_to_do. Trace with saved_below_ 0,
    // states finished, to_do, finished and end 3: rows 1 and 3 are appended and saved_below_
    // becomes 1. The next call starts at 2, where 3 is already comb_saved and skipped.
    bool prefix = true;
    for (std::int32_t c = saved_below_ + 1; c <= end; ++c) {
        std::atomic<std::uint8_t>& state = progress_.state[static_cast<std::size_t>(c - 1)];
        const std::uint8_t s = state.load(std::memory_order_acquire);
        if (s == comb_finished) {
            row.comb = c;
            for (std::int32_t k = 1; k <= SSQDATA_.cols(); ++k)
                row.ssq[static_cast<std::size_t>(k - 1)] = SSQDATA_(c, k);
            for (std::int32_t k = 1; k <= ORDERDATA_.cols(); ++k)
                row.order[static_cast<std::size_t>(k - 1)] = ORDERDATA_(c, k);
            append_checkpoint_record(row, records_);
            // Marked saved before the append; if the write fails, failed_ stops every later save
            // anyway.
            state.store(comb_saved, std::memory_order_relaxed);
        } else if (s == comb_to_do) {
            prefix = false;
        }
        if (prefix) newly_saved_below = c;
    }
    saved_below_ = newly_saved_below;
    // Nothing new: no write and no sync.
    if (records_.empty()) return;
    int error = writer_.append(records_);
    // Syncs only after a successful append; either error code goes to strerror below.
    if (error == 0) error = writer_.sync();
    if (error != 0) {
        failed_ = true;
        // The message goes on a line of its own, not after a progress line's erase sequence;
        // the next redraw starts a new progress line below it.
        if (progress_line_open()) {
            errors_ << '\n';
            set_progress_line_open(false);
        }
        write_error_line(errors_, "varandel: cannot write checkpoint '" + path_ +
                                      "': " + std::strerror(error) +
                                      "; the job goes on without saving its progress");
    }
}

CheckpointWriter CheckpointSaver::release() {
    // After a failure the caller gets a default-constructed writer, not the one holding a possibly
    // torn tail.
    if (failed_) return {};
    return std::move(writer_);
}

} // namespace varandel
