/*
 * Chooses how progress is shown and draws it: show() builds the counts with a recent rate and
 * writes either a line redrawn in place or a plain prefixed line, and finish() draws the last
 * state and closes a redrawn line. The rate comes from a ring of 64 recorded states, each show()
 * comparing against the oldest still kept. Whether a redrawn line is open is published so other
 * writers to standard error can start a fresh line first.
 */
#include "long_jobs/progress_meter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "long_jobs/interrupt.h"
#include "text/progress_line.h"

namespace varandel {

ProgressStyle progress_style(ProgressOption option, bool terminal) {
    switch (option) {
    case ProgressOption::quiet:
        return ProgressStyle::none;
    case ProgressOption::forced:
        return ProgressStyle::redrawn;
    case ProgressOption::automatic:
        break;
    }
    return terminal ? ProgressStyle::redrawn : ProgressStyle::plain;
}

ProgressMeter::ProgressMeter(ProgressStyle style, std::ostream& out, std::int64_t total,
                             std::int64_t resumed, int width, const char* unit)
    : style_(style), out_(out), total_(total), resumed_(resumed), width_(width), unit_(unit),
      last_done_(resumed) {}

std::chrono::milliseconds ProgressMeter::interval() const {
    // Redrawing costs a terminal nothing; a batch job's output file should not fill up.
    return style_ == ProgressStyle::plain ? std::chrono::milliseconds(60000)
                                          : std::chrono::milliseconds(500);
}

double ProgressMeter::recent_rate(std::int64_t done, double seconds) {
    double rate = 0;
    if (sampled_ > 0) {
        const Sample& oldest =
            samples_[sampled_ < samples_.size() ? 0 : sampled_ % samples_.size()];
        // With no time passed or nothing finished since the oldest state the rate stays 0,
        // avoiding a division by zero or a negative pace.
        if (seconds > oldest.seconds && done > oldest.done)
            rate = static_cast<double>(done - oldest.done) / (seconds - oldest.seconds);
    }
    samples_[sampled_++ % samples_.size()] = {seconds, done};
    return rate;
}

void ProgressMeter::show(std::int64_t done, double seconds, SearchParts parts) {
    if (style_ == ProgressStyle::none) return;
    ProgressCounts counts{done, total_, resumed_, seconds, recent_rate(done, seconds), unit_};
    // The parts of the running combination are shown only while the count stands still and the
    // total is not yet reached.
    if (done == last_done_ && done < total_) {
        counts.parts_done = parts.done;
        counts.parts = parts.listed;
    }
    last_done_ = done;
    switch (style_) {
    case ProgressStyle::none:
        return;
    case ProgressStyle::redrawn:
        // Back to the start of the line, the new text, and the rest of the old one erased.
        out_ << '\r' << progress_bar_line(counts, width_ > 0 ? width_ : terminal_width())
             << "\033[K" << std::flush;
        set_progress_line_open(true);
        break;
    case ProgressStyle::plain:
        out_ << "varandel: " << progress_plain_line(counts) << '\n' << std::flush;
        break;
    }
    shown_ = true;
}

void ProgressMeter::finish(std::int64_t done, double seconds) {
    // A plain meter that never drew a line stays silent at the end as well.
    if (style_ == ProgressStyle::none || (style_ == ProgressStyle::plain && !shown_)) return;
    show(done, seconds);
    if (style_ == ProgressStyle::redrawn) {
        out_ << '\n' << std::flush;
        set_progress_line_open(false);
    }
}

int terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

} // namespace varandel
