/*
 * Runs a side thread that sleeps until the earlier of two deadlines, one for the next progress
 * line and one for the next checkpoint save, and serves whichever is due. The count it shows adds
 * the rows resumed from an earlier run to the loop's counter. stop() wakes and joins the thread
 * under the mutex, then saves and draws once more, so the final state is recorded after the thread
 * is gone.
 */
#include "long_jobs/job_monitor.h"

#include <algorithm>

namespace varandel {

JobMonitor::JobMonitor(const LoopProgress& progress, ProgressMeter* meter, CheckpointSaver* saver,
                       std::int64_t resumed, std::chrono::milliseconds save_interval)
    : progress_(progress), meter_(meter), saver_(saver), resumed_(resumed),
      save_interval_(save_interval) {
    // A meter that shows nothing is dropped so its deadline never wakes the thread; with neither
    // meter nor saver no thread starts at all.
    if (meter_ && meter_->style() == ProgressStyle::none) meter_ = nullptr;
    if (meter_ || saver_) thread_ = std::thread([this] { run(); });
}

JobMonitor::~JobMonitor() {
    stop();
}

double JobMonitor::seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

std::int64_t JobMonitor::done() const {
    return resumed_ + progress_.done.load(std::memory_order_relaxed);
}

void JobMonitor::stop() {
    // stop() may run explicitly and again from the destructor; the flag keeps the final save and
    // line to one.
    if (stopped_) return;
    stopped_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (saver_) saver_->save();
    if (meter_) meter_->finish(done(), seconds());
}

void JobMonitor::run() {
    Clock::time_point next_line = meter_ ? start_ + meter_->interval() : Clock::time_point::max();
    Clock::time_point next_save = saver_ ? start_ + save_interval_ : Clock::time_point::max();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (wake_.wait_until(lock, std::min(next_line, next_save), [this] { return stopping_; }))
            return;
        const Clock::time_point now = Clock::now();
        if (now >= next_line) {
            meter_->show(done(), seconds(), search_parts(progress_.search));
            next_line = now + meter_->interval();
        }
        if (now >= next_save) {
            saver_->save();
            // The next save is counted from after this save returns, so a slow sync never makes
            // saves run back to back.
            next_save = Clock::now() + save_interval_;
        }
    }
}

} // namespace varandel
