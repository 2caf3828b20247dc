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
    : style_(style), out_(out), total_(total), resumed_(resumed), width_(width), unit_(unit) {}

std::chrono::milliseconds ProgressMeter::interval() const {
    // Redrawing costs a terminal nothing; a batch job's output file should not fill up.
    return style_ == ProgressStyle::plain ? std::chrono::milliseconds(60000)
                                          : std::chrono::milliseconds(500);
}

void ProgressMeter::show(std::int64_t done, double seconds) {
    const ProgressCounts counts{done, total_, resumed_, seconds, unit_};
    switch (style_) {
    case ProgressStyle::none:
        return;
    case ProgressStyle::redrawn:
        // Back to the start of the line, the new text, and the rest of the old one erased.
        out_ << '\r' << progress_bar_line(counts, width_) << "\033[K" << std::flush;
        set_progress_line_open(true);
        break;
    case ProgressStyle::plain:
        out_ << "varandel: " << progress_plain_line(counts) << '\n' << std::flush;
        break;
    }
    shown_ = true;
}

void ProgressMeter::finish(std::int64_t done, double seconds) {
    if (style_ == ProgressStyle::none || (style_ == ProgressStyle::plain && !shown_)) return;
    show(done, seconds);
    if (style_ == ProgressStyle::redrawn) {
        out_ << '\n' << std::flush;
        set_progress_line_open(false);
    }
}

int terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

} // namespace varandel
