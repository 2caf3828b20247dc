// The progress of a long job as text: a line redrawn in place on a terminal (bar, counts,
// percent, rate, elapsed time, time left) and a plain line for a batch job's output file. Pure
// functions of the counts and the times, so the meter that shows them holds no arithmetic.
#pragma once

#include <cstdint>
#include <string>

namespace varandel {

struct ProgressCounts {
    std::int64_t done = 0;    // combinations finished, those of an earlier run included
    std::int64_t total = 0;   // combinations of the job
    std::int64_t resumed = 0; // of `done`, those finished by an earlier run
    double seconds = 0;       // since this run's evaluation started
    // Combinations per second over the last stretch of this run; 0: not known yet, this run's
    // average is used. Jobs whose combinations grow dearer with the number exchanged would be
    // promised too early an end by the average since the start.
    double recent_rate = 0;
    const char* unit = "combinations"; // what is counted, as the plain line names it
    // The parts of the combination being searched, finished and listed; shown only when
    // parts > 0 (a search that has cut its work into parts, and lasts).
    std::int64_t parts_done = 0;
    std::int64_t parts = 0;
};

// A duration as h:mm:ss, with days in front when it is that long ("2d 03:04:05"); "--:--:--"
// for a duration that cannot be told (negative, not a number, beyond a thousand days).
std::string duration_text(double seconds);

// Combinations per second with two or three significant digits ("1234/s", "12.3/s", "0.05/s").
std::string rate_text(double per_second);

// The terminal line, shorter than `width` so that it never wraps:
// "[#######.............]  1234/5000  24.7%  12.3/s  elapsed 0:01:40  left 0:05:06"; a narrow
// width drops the elapsed time, the rate, then the bar. The rate and the time left are this
// run's (recent_rate where known): combinations of an earlier run do not count. With parts,
// "  parts 340/1200" follows the percentage; a narrow terminal keeps them after the bar and the
// job's count are gone.
std::string progress_bar_line(const ProgressCounts& counts, int width);

// The plain line: "1234 of 5000 combinations done (24.7%), 12.3/s, elapsed 0:01:40,
// about 0:05:06 left"; with parts, "; current combination: 340 of 1200 parts done" follows.
std::string progress_plain_line(const ProgressCounts& counts);

} // namespace varandel
