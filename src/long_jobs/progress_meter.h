// The progress of the evaluation on standard error: on a terminal one line redrawn in place, in
// a batch job's output file a plain line about every minute.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>

#include "order_search/search_progress.h"
#include "settings/job_settings.h"

namespace varandel {

enum class ProgressStyle { none, redrawn, plain };

// --quiet shows nothing; --progress redraws a line wherever standard error goes; by default a
// terminal gets the redrawn line and anything else the plain lines.
ProgressStyle progress_style(ProgressOption option, bool terminal);

// The meter's width when it asks the terminal at every redraw.
inline constexpr int width_of_the_terminal = 0;

class ProgressMeter {
  public:
    // `total` combinations (or other units of work, named by `unit`), `resumed` of them done by
    // an earlier run; `width` of the terminal, or width_of_the_terminal to ask it at every redraw
    // (a window resized during the job).
    ProgressMeter(ProgressStyle style, std::ostream& out, std::int64_t total, std::int64_t resumed,
                  int width, const char* unit = "combinations");
    ProgressStyle style() const { return style_; }
    // How long after the previous line the next one is due.
    std::chrono::milliseconds interval() const;
    // Shows `done` combinations after `seconds` of this run's evaluation, with the `parts` of
    // the combination being searched when no combination has finished since the previous line
    // (or the start): a combination that lasts, not the flicker of short ones.
    void show(std::int64_t done, double seconds, SearchParts parts = {});
    // The last state once the evaluation has ended: the redrawn line is completed with a line
    // feed; plain lines end with one more only if any was shown.
    void finish(std::int64_t done, double seconds);

  private:
    // The rate since the oldest of the last shown states (0 before there is one), recording
    // this state: the time left follows the recent pace, not the average since the start.
    double recent_rate(std::int64_t done, double seconds);

    struct Sample {
        double seconds = 0;
        std::int64_t done = 0;
    };
    ProgressStyle style_;
    std::ostream& out_;
    std::int64_t total_, resumed_;
    int width_;
    const char* unit_;
    bool shown_ = false;
    std::int64_t last_done_;           // at the previous line, or resumed_
    std::array<Sample, 64> samples_{}; // about half a minute of redraws, an hour of plain lines
    std::size_t sampled_ = 0;          // states recorded so far
};

// The width of the terminal on standard error, 80 when it cannot be told.
int terminal_width();

} // namespace varandel
