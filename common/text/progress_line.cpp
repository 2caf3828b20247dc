/*
 * Turns ProgressCounts into text. figures derives the done fraction, the rate and the time left.
 * The bar line and the plain line format those same figures with duration_text and rate_text. The
 * bar line tries its layouts from longest to shortest against the terminal width.
 */
#include "text/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varandel {

namespace {

// Computed afresh from the counts on every call; nothing is kept between lines.
struct Figures {
    double fraction;     // of the job done, 0..1
    double rate;         // this run's combinations per second; 0 before the first one
    double seconds_left; // negative when it cannot be told yet
};

Figures figures(const ProgressCounts& c) {
    Figures f{};
    // A job with no combinations reads as complete, and done above total is held at 100 %.
    f.fraction = c.total > 0 ? std::clamp(static_cast<double>(c.done) / c.total, 0.0, 1.0) : 1.0;
    // Combinations of an earlier run are left out, so a resumed job's rate measures only this run.
    // For example, done 1200 with 1000 resumed after 50 s gives 4/s.
    const std::int64_t this_run = c.done - c.resumed;
    f.rate = c.recent_rate > 0               ? c.recent_rate
             : this_run > 0 && c.seconds > 0 ? static_cast<double>(this_run) / c.seconds
                                             : 0.0;
    const std::int64_t left = std::max<std::int64_t>(c.total - c.done, 0);
    // Nothing left gives 0 even without a rate. Otherwise a missing rate gives -1, which
    // duration_text shows as --:--:--. 3800 left at 4/s gives 950 s.
    f.seconds_left = left == 0 ? 0.0 : f.rate > 0 ? static_cast<double>(left) / f.rate : -1.0;
    return f;
}

std::string percent_text(double fraction) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * fraction);
    return text;
}

} // namespace

std::string duration_text(double seconds) {
    // The negated test also catches NaN, which fails every comparison.
    if (!(seconds >= 0) || seconds > 1000.0 * 86400) return "--:--:--";
    const auto whole = static_cast<std::int64_t>(seconds);
    // 93784 s splits into 1 day, 2 h, 3 min and 4 s, written 1d 02:03:04. Under a day, 3725 s
    // gives 1:02:05.
    const std::int64_t days = whole / 86400, h = whole / 3600 % 24, m = whole / 60 % 60,
                       s = whole % 60;
    char text[48];
    if (days > 0)
        std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld", static_cast<long long>(days),
                      static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h),
                      static_cast<long long>(m), static_cast<long long>(s));
    return text;
}

std::string rate_text(double per_second) {
    char text[32];
    // 123.4 gives 123/s, 12.34 gives 12.3/s and 0.05 gives 0.05/s.
    const char* format = per_second >= 100 ? "%.0f/s" : per_second >= 10 ? "%.1f/s" : "%.2f/s";
    std::snprintf(text, sizeof text, format, per_second);
    return text;
}

std::string progress_bar_line(const ProgressCounts& c, int width) {
    const Figures f = figures(c);
    const std::string count = std::to_string(c.done) + "/" + std::to_string(c.total);
    const std::string percent = percent_text(f.fraction), rate = rate_text(f.rate);
    const std::string elapsed = "elapsed " + duration_text(c.seconds);
    const std::string left = "left " + duration_text(f.seconds_left);
    const std::string parts =
        c.parts > 0 ? "parts " + std::to_string(c.parts_done) + "/" + std::to_string(c.parts) : "";
    const std::string progress = count + "  " + percent + (parts.empty() ? "" : "  " + parts);
    // The line stays below the terminal's last column, which would wrap it: a narrower terminal
    // loses the elapsed time, then the rate, then the bar, never the count and the time left.
    const auto fits = [&](const std::string& text) {
        return static_cast<int>(text.size()) <= width - 1;
    };
    std::string tail;
    constexpr int least_bar = 10;
    // Tries the longest layout first; the first one that leaves room for a bar of least_bar cells
    // plus its brackets wins. When none does, tail ends as the shortest, and the check below falls
    // back to a line without a bar.
    for (const std::string& candidate :
         {"  " + progress + "  " + rate + "  " + elapsed + "  " + left,
          "  " + progress + "  " + rate + "  " + left, "  " + progress + "  " + left}) {
        tail = candidate;
        if (fits(tail + std::string(least_bar + 2, '.'))) break;
    }
    // The cells left after the one spare column, the tail and the two brackets: width 80 with a
    // 60-character tail gives a 17-cell bar.
    const int bar = width - 1 - static_cast<int>(tail.size()) - 2;
    // Without room for a bar, the first of these texts that fits is returned, with no leading
    // blanks.
    if (bar < least_bar) {
        // Where a combination's parts are shown, they tell more than the job's count.
        for (const std::string& text :
             {progress + "  " + left, parts.empty() ? std::string() : parts + "  " + left,
              percent + "  " + left, percent})
            if (!text.empty() && fits(text)) return text;
        // When even the percentage does not fit, it is cut to width - 1 characters, which is empty
        // for a width of 1 or less.
        return percent.substr(0, static_cast<std::size_t>(std::max(width - 1, 0)));
    }
    // Truncated, so the bar is full only at 100 %: 24.7 % of 17 cells is 4.2, drawn as 4 #. Since
    // the fraction is at most 1, filled never exceeds bar.
    const int filled = static_cast<int>(f.fraction * bar);
    std::string line(static_cast<std::size_t>(bar) + 2, '.');
    line.front() = '[';
    line.back() = ']';
    // Overwrites the first `filled` dots after the opening bracket with #.
    line.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    return line.append(tail);
}

// Has no width limit, so every figure is written; the parts clause appears only when parts > 0.
std::string progress_plain_line(const ProgressCounts& c) {
    const Figures f = figures(c);
    std::string line = std::to_string(c.done) + " of " + std::to_string(c.total) + " " + c.unit +
                       " done (" + percent_text(f.fraction) + "), " + rate_text(f.rate) +
                       ", elapsed " + duration_text(c.seconds) + ", about " +
                       duration_text(f.seconds_left) + " left";
    if (c.parts > 0)
        line += "; current combination: " + std::to_string(c.parts_done) + " of " +
                std::to_string(c.parts) + " parts done";
    return line;
}

} // namespace varandel
