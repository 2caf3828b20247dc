/*
 * Turns times, elapsed durations, the job configuration and per-marker uniformity into the text
 * lines of the job log and the console summary. The stamp and elapsed helpers chain together: two
 * LocalTime values give elapsed_seconds, which elapsed_texts splits into parts that both
 * elapsed_line and console_summary_line format. uniform_markers feeds any_uniform and
 * log_uniform_line, whose 10-character cells line up under the names of log_marker_line.
 */
#include "log/log_lines.h"

#include <cmath>
#include <cstdio>

#include "text/text_output.h"

namespace varandel {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Counts years from March, so the leap day falls at the end of the counted year. Trace of
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    // Floors the division for negative years, so each era starts on a multiple of 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A truncated quotient as an integer; an elapsed time is always finite and far below 2^63.
std::int64_t truncated(double value) {
    // Non-finite input yields 0 rather than an undefined conversion.
    return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0;
}

} // namespace

std::string date_time_stamp(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d.%03d", int(t.day), int(t.month),
                  int(t.year), int(t.hour), int(t.minute), int(t.second), int(t.millisecond));
    return buf;
}

std::string stamped_text(std::string_view label, const LocalTime& t) {
    return std::string(label) + date_time_stamp(t);
}

double clock_value(const LocalTime& t) {
    // Fits in 32 bits: day 31 at 23:59:59 is 2764799.
    const std::int32_t whole = t.day * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<double>(whole) + static_cast<double>(t.millisecond) / 1000.0;
}

double elapsed_seconds(const LocalTime& start, const LocalTime& end) {
    // The clock counts from the start of its month; the months' offsets put both on one scale.
    // Within one month the offset is 0 and the difference is the clocks' own.
    const std::int64_t month_days =
        days_from_civil(end.year, end.month, 1) - days_from_civil(start.year, start.month, 1);
    // Trace from the 31st of January 23:00:00 to the 1st of February 01:00:00: the clocks differ
    // by 90000 - 2761200 = -2671200 and the months add 31 * 86400 = 2678400, giving 7200 seconds.
    return (clock_value(end) - clock_value(start)) + static_cast<double>(month_days) * 86400.0;
}

ElapsedTexts elapsed_texts(double elapsed) {
    const std::int64_t days = truncated(elapsed / 86400.0);
    // Each remainder feeds the next unit. Trace of 90061.5: days 1, r1 3661.5, hours 1, r2 61.5,
    // minutes 1, and 1.5 seconds for seconds_text.
    const double r1 = std::fmod(elapsed, 86400.0);
    const std::int64_t hours = truncated(r1 / 3600.0);
    const double r2 = std::fmod(r1, 3600.0);
    const std::int64_t minutes = truncated(r2 / 60.0);
    const double r3 = std::fmod(r2, 60.0);
    return {int_text(days), int_text(hours), int_text(minutes), seconds_text(r3)};
}

std::string elapsed_line(const ElapsedTexts& e) {
    return "Finished computation after " + e.days + " days, " + e.hours + " hours, " + e.minutes +
           " minutes and " + e.seconds + " seconds";
}

std::string console_summary_line(std::int32_t threads, const ElapsedTexts& e) {
    std::string line = "Finished job on " + int_text(threads) +
                       (threads == 1 ? " thread after " : " threads after ");
    // Compares the texts, not numbers; with hours "0" and minutes "2" the line ends "after 2
    // minutes and S seconds".
    if (e.hours != "0") {
        line += e.hours + " hours, " + e.minutes + " minutes and ";
    } else if (e.minutes != "0") {
        line += e.minutes + " minutes and ";
    }
    return line + e.seconds + " seconds";
}

std::vector<std::string> log_configuration_lines(const LogConfig& c) {
    const auto path = [](std::string_view label, const std::string& value) {
        return label_column(label) + left_text(value, 75);
    };
    const auto count = [](std::string_view label, std::int32_t value) {
        return label_column(label) + fixed_int(value, 6);
    };
    std::vector<std::string> lines = {
        path("file:", c.infile),
        path("mapfile:", c.mapfile),
        path("logfile:", c.logfile),
        path("resultfile:", c.resultfile),
        count("rows:", c.rows),
        count("columns:", c.columns),
        count("factors:", c.factors),
        count("n:", c.n),
        count("reference:", c.nref),
        count("z:", c.z),
        count("test:", c.n - c.nref),
        count("combinations:", c.ncomb),
        count("processors:", c.processors),
        count("threads:", c.threads),
    };
    // Index 5 is just after "rows:", the fifth line, so "left out:" lands between rows and
    // columns.
    if (c.left_out) lines.insert(lines.begin() + 5, count("left out:", *c.left_out));
    return lines;
}

std::string log_marker_line(const std::vector<std::string>& HEADER) {
    std::string line = label_column("marker:");
    for (const std::string& name : HEADER) line += left_text(name, 10);
    return line;
}

std::vector<bool> uniform_markers(const Table<float>& RAWDATA) {
    const std::int32_t lines = RAWDATA.rows();
    std::vector<bool> uniform(static_cast<std::size_t>(RAWDATA.cols()), true);
    // Columns are counted from 1 in Table; the pointer returned by column() is indexed from 0 by
    // row.
    for (std::int32_t j = 1; j <= RAWDATA.cols(); ++j) {
        // With no data lines the column stays marked uniform.
        if (lines == 0) continue;
        const float* column = RAWDATA.column(j);
        for (std::int32_t i = 1; i < lines; ++i) {
            // Written as a negated equality so that a NaN in the first line compares unequal and,
            // with more than one line, marks the column not uniform.
            if (!(column[i] == column[0])) {
                uniform[static_cast<std::size_t>(j - 1)] = false;
                break;
            }
        }
    }
    return uniform;
}

bool any_uniform(const std::vector<bool>& uniform) {
    for (bool u : uniform)
        if (u) return true;
    return false;
}

std::string log_uniform_line(const std::vector<bool>& uniform) {
    std::string line = label_column("uniform:");
    // Each cell is 10 characters wide, matching the cells of the marker line so the X stands under
    // its marker's name.
    for (bool u : uniform) line += u ? "X         " : "          ";
    return line;
}

std::vector<std::string> uniform_warning_lines() {
    return {
        "Uniform marker vector(s) found!",
        "The Person correlation can not be calculated correctly with this marker(s).",
        "Instead a correlation value near to 0 is randomly generated.",
    };
}

} // namespace varandel
