// A thread beside the evaluation (outside its team of threads) that shows the progress and saves
// finished rows to the checkpoint, each at its own pace. It only reads the loop's counters and
// states, so the evaluation takes no lock for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "evaluation/evaluation_loop.h"
#include "long_jobs/checkpoint_saver.h"
#include "long_jobs/progress_meter.h"

namespace varandel {

class JobMonitor {
  public:
    // Either of `meter` and `saver` may be null. Rows are saved every `save_interval`: a crash
    // loses at most that much work, and the disk is synced no more often. Starts the thread.
    JobMonitor(const LoopProgress& progress, ProgressMeter* meter, CheckpointSaver* saver,
               std::int64_t resumed, std::chrono::milliseconds save_interval);
    // Stops the thread; then the last progress line is drawn and the last rows are saved.
    ~JobMonitor();
    JobMonitor(const JobMonitor&) = delete;
    JobMonitor& operator=(const JobMonitor&) = delete;
    void stop();

  private:
    using Clock = std::chrono::steady_clock;
    void run();
    double seconds() const;
    std::int64_t done() const;

    const LoopProgress& progress_;
    ProgressMeter* meter_;
    CheckpointSaver* saver_;
    std::int64_t resumed_;
    std::chrono::milliseconds save_interval_;
    Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace varandel
