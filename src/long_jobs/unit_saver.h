// Saves the finished units of the repeated evaluations (a resample, a block of permutations) to
// the job's checkpoint after its rows, at the pace the rows are saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "long_jobs/job_checkpoint.h"

namespace varandel {

class UnitSaver {
  public:
    // Appends to checkpoint->writer; saves nothing where `checkpoint` is null or its writer is
    // closed (the job keeps no checkpoint, or saving failed during the evaluation).
    UnitSaver(JobCheckpoint* checkpoint, std::chrono::milliseconds interval, std::ostream& errors);
    // Saves what is still pending.
    ~UnitSaver();
    UnitSaver(const UnitSaver&) = delete;
    UnitSaver& operator=(const UnitSaver&) = delete;

    // Adds a unit of `kind`; the pending units are appended and synced once `interval` has
    // passed since the last save, so a crash loses at most that much work. Called from one
    // thread at a time.
    void add(std::uint32_t kind, std::string payload);
    // Appends and syncs the pending units. After a failure, reported once on `errors`, nothing
    // more is saved: the job goes on and a rerun resumes from the units saved before it.
    void flush();

  private:
    JobCheckpoint* checkpoint_;
    std::chrono::milliseconds interval_;
    std::ostream& errors_;
    std::string pending_;
    std::chrono::steady_clock::time_point saved_ = std::chrono::steady_clock::now();
};

} // namespace varandel
