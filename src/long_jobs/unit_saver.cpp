/*
 * Buffers checkpoint units in pending_ and appends them through the JobCheckpoint's writer: add()
 * encodes each unit onto the buffer and flushes once the interval has passed since the last save,
 * and the destructor flushes the rest. A failed append or sync closes the writer and forgets the
 * checkpoint, so later adds and flushes do nothing.
 */
#include "long_jobs/unit_saver.h"

#include <cstring>
#include <utility>

#include "console/console_text.h"
#include "long_jobs/interrupt.h"
#include "outputs/checkpoint.h"

namespace varandel {

UnitSaver::UnitSaver(JobCheckpoint* checkpoint, std::chrono::milliseconds interval,
                     std::ostream& errors)
    : checkpoint_(checkpoint != nullptr && checkpoint->writer.is_open() ? checkpoint : nullptr),
      interval_(interval), errors_(errors) {}

UnitSaver::~UnitSaver() {
    flush();
}

void UnitSaver::add(std::uint32_t kind, std::string payload) {
    if (checkpoint_ == nullptr) return;
    append_checkpoint_unit({kind, std::move(payload)}, pending_);
    if (std::chrono::steady_clock::now() - saved_ >= interval_) flush();
}

void UnitSaver::flush() {
    if (checkpoint_ == nullptr || pending_.empty()) return;
    CheckpointWriter& writer = checkpoint_->writer;
    int error = writer.append(pending_);
    if (error == 0) error = writer.sync();
    // The pending units are dropped and the clock restarted whether or not the write succeeded.
    pending_.clear();
    saved_ = std::chrono::steady_clock::now();
    if (error == 0) return;
    // On a line of its own, not after a progress line's erase sequence.
    if (progress_line_open()) {
        errors_ << '\n';
        set_progress_line_open(false);
    }
    write_error_line(errors_, "varandel: cannot write checkpoint '" + checkpoint_->path +
                                  "': " + std::strerror(error) +
                                  "; the job goes on without saving its progress");
    // Nothing more goes after a record that may be torn.
    writer = CheckpointWriter();
    checkpoint_ = nullptr;
}

} // namespace varandel
