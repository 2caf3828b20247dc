/*
 * Checks the job log's building blocks: date stamps, clock values, elapsed-time texts, the
 * fixed-width configuration and marker lines, and the uniform-marker check. Each piece is tested
 * alone, and then WorkedExampleLog joins them in the order the job writes them. Stamped and
 * free-form lines start with a blank and end with a line feed. Configuration and marker lines keep
 * a fixed width with trailing blanks. The elapsed figures come from two LocalTime values through
 * elapsed_seconds, then elapsed_texts, and then either the log line or the console line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "log/log_lines.h"
#include "text/text_output.h"

using namespace varandel;

// The clock value counts seconds from the day of the month times 86400 plus the time of day:
// 9*86400 + 13*3600 + 5*60 + 42 = 824742, plus 0.118 for the milliseconds.
TEST(JobLogStamps, DateTimeAndClock) {
    const LocalTime t{2024, 12, 9, 13, 5, 42, 118};
    EXPECT_EQ(date_time_stamp(t), "09.12.2024 13:05:42.118");
    // Day, month, hour, minute and second are padded to two digits and milliseconds to three, so 6
    // ms shows as .006.
    EXPECT_EQ(date_time_stamp({2025, 1, 2, 3, 4, 5, 6}), "02.01.2025 03:04:05.006");
    EXPECT_EQ(free_form_text({stamped_text(log_starting_job, t)}),
              " Starting job: 09.12.2024 13:05:42.118\n");
    EXPECT_EQ(clock_value(t), 824742.0 + 0.118);
    // These two stamps are 824770.463 - 824742.118 = 28.345 s apart, which is the elapsed time of
    // the worked example below.
    EXPECT_EQ(clock_value({2024, 12, 9, 13, 6, 10, 463}), 824770.0 + 0.463);
}

// The log line always shows days, hours, minutes and seconds. The console line drops the days,
// drops the hours when they are zero, and drops the minutes when both hours and minutes are zero.
// One thread is written in the singular.
TEST(JobLogElapsed, LogAndConsoleLines) {
    struct Case {
        LocalTime start, end;
        std::int32_t threads;
        std::string log, console;
    } cases[] = {
        // The worked example.
        {{2024, 12, 9, 13, 5, 42, 118},
         {2024, 12, 9, 13, 6, 10, 463},
         2,
         "0 days, 0 hours, 0 minutes and 28.345",
         "on 2 threads after 28.345"},
        {{2024, 3, 4, 10, 0, 0, 0},
         {2024, 3, 4, 10, 0, 7, 250},
         1,
         "0 days, 0 hours, 0 minutes and 7.250",
         "on 1 thread after 7.250"},
        {{2024, 3, 4, 10, 0, 0, 0},
         {2024, 3, 4, 12, 0, 3, 500},
         4,
         "0 days, 2 hours, 0 minutes and 3.500",
         "on 4 threads after 2 hours, 0 minutes and 3.500"},
        {{2024, 3, 4, 10, 0, 0, 0},
         {2024, 3, 5, 10, 0, 4, 0},
         8,
         "1 days, 0 hours, 0 minutes and 4.000",
         "on 8 threads after 4.000"},
        {{2024, 3, 4, 10, 0, 0, 0},
         {2024, 3, 5, 10, 5, 2, 0},
         8,
         "1 days, 0 hours, 5 minutes and 2.000",
         "on 8 threads after 5 minutes and 2.000"},
        {{2024, 3, 4, 10, 0, 59, 900},
         {2024, 3, 4, 10, 1, 0, 312},
         1,
         "0 days, 0 hours, 0 minutes and 0.412",
         "on 1 thread after 0.412"},
        {{2024, 3, 4, 10, 0, 0, 0},
         {2024, 3, 4, 10, 3, 0, 45},
         3,
         "0 days, 0 hours, 3 minutes and 0.045",
         "on 3 threads after 3 minutes and 0.045"},
        // Across month, leap-day and year ends: the true duration.
        {{2024, 1, 31, 23, 59, 58, 500},
         {2024, 2, 1, 0, 0, 3, 250},
         2,
         "0 days, 0 hours, 0 minutes and 4.750",
         "on 2 threads after 4.750"},
        {{2024, 2, 29, 23, 0, 0, 0},
         {2024, 3, 1, 1, 0, 0, 0},
         2,
         "0 days, 2 hours, 0 minutes and 0.000",
         "on 2 threads after 2 hours, 0 minutes and 0.000"},
        {{2024, 12, 31, 23, 59, 59, 0},
         {2025, 1, 2, 0, 0, 1, 0},
         2,
         "1 days, 0 hours, 0 minutes and 2.000",
         "on 2 threads after 2.000"},
    };
    for (const auto& c : cases) {
        const ElapsedTexts e = elapsed_texts(elapsed_seconds(c.start, c.end));
        EXPECT_EQ(elapsed_line(e), "Finished computation after " + c.log + " seconds");
        // In the day-crossing cases the console line loses the day, so 1 day and 4 s prints as
        // 4.000.
        EXPECT_EQ(console_summary_line(c.threads, e), "Finished job " + c.console + " seconds");
    }
}

// Within one month the two clock values share a base, so their difference is already the elapsed
// time. The month-end cases above show that elapsed_seconds does more than subtract clock values.
TEST(JobLogElapsed, WithinMonthIsClockDifference) {
    const LocalTime a{2024, 5, 3, 1, 2, 3, 456}, b{2024, 5, 27, 22, 58, 1, 7};
    EXPECT_EQ(elapsed_seconds(a, b), clock_value(b) - clock_value(a));
}

// -3725.5 s is -(1 h + 2 min + 5.5 s), and each part keeps the minus sign. The hours are nonzero,
// so the console line shows them.
TEST(JobLogElapsed, NegativeFiguresKeepTheirSign) {
    // A clock set back during the run: the texts are still well formed.
    const ElapsedTexts e = elapsed_texts(-3725.5);
    EXPECT_EQ(e.hours, "-1");
    EXPECT_EQ(e.minutes, "-2");
    EXPECT_EQ(e.seconds, "-5.500");
    EXPECT_EQ(console_summary_line(2, e),
              "Finished job on 2 threads after -1 hours, -2 minutes and -5.500 seconds");
}

namespace {

// The configuration of the worked example job, shared by the layout test and the full-log test.
LogConfig worked_example_config() {
    LogConfig c;
    c.infile = "data.txt";
    c.mapfile = "map.txt";
    c.logfile = "job.log";
    c.resultfile = "result.txt";
    c.rows = 41;
    c.columns = 13;
    c.factors = 12;
    c.n = 8;
    c.nref = 4;
    c.z = 2;
    c.ncomb = 53;
    c.processors = 8;
    c.threads = 2;
    return c;
}

// Appends blanks until s is width characters long, giving the fixed-width lines the log writes.
std::string pad(const std::string& s, std::size_t width) {
    return s + std::string(width - s.size(), ' ');
}

} // namespace

// Path lines are padded to 90 characters. Count lines right-align the number in six characters
// after the label and two blanks, and a number that does not fit prints as six asterisks.
TEST(JobLogConfiguration, LabelsPathsAndCounts) {
    LogConfig c = worked_example_config();
    c.logfile = std::string(80, 'L') + ".log";
    c.ncomb = 1000000;
    c.z = -3;
    const auto lines = log_configuration_lines(c);
    // Fourteen lines: four paths and ten counts, in the order shown in the worked log below.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], pad("        file:  data.txt", 90));
    // The 15-character label plus the path is cut at 90 characters, so only 75 characters of the
    // 84-character path remain and no padding is added.
    EXPECT_EQ(lines[2], "     logfile:  " + std::string(75, 'L'));
    EXPECT_EQ(lines[3], pad("  resultfile:  result.txt", 90));
    EXPECT_EQ(lines[9], "           z:      -3");
    EXPECT_EQ(lines[10], "        test:       4");
    EXPECT_EQ(lines[11], "combinations:  ******");
    // 999999 is the largest count that fits the six-character field.
    c.ncomb = 999999;
    EXPECT_EQ(log_configuration_lines(c)[11], "combinations:  999999");
}

// A marker counts as uniform when all of its data lines hold equal values.
TEST(JobLogMarkers, UniformCheck) {
    Table<float> RAWDATA("RAWDATA", 3, 5);
    // 0 and -0.0f compare equal, so marker 3 is uniform. NaN never equals itself, so the all-NaN
    // marker 4 is not. 5.5 breaks marker 5.
    const float values[5][3] = {{2, 2, 2}, {1, 2, 3}, {0, -0.0f, 0}, {NAN, NAN, NAN}, {5, 5, 5.5f}};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i) RAWDATA(i + 1, j + 1) = values[j][i];
    const std::vector<bool> want{true, false, true, false, false};
    EXPECT_EQ(uniform_markers(RAWDATA), want);
    EXPECT_TRUE(any_uniform(want));
    EXPECT_FALSE(any_uniform({false, false}));
    // Without data lines every marker counts as uniform.
    EXPECT_EQ(uniform_markers(Table<float>("RAWDATA", 0, 2)), std::vector<bool>(2, true));
}

// Each marker gets a ten-character cell: longer names are cut, an empty name leaves ten blanks,
// and a uniform marker is marked with X in its cell.
TEST(JobLogMarkers, CellsOfTenCharacters) {
    EXPECT_EQ(log_marker_line({"averylongname", "", "A"}),
              "      marker:  averylongn" + std::string(10, ' ') + pad("A", 10));
    EXPECT_EQ(log_uniform_line({false, true}),
              "     uniform:  " + std::string(10, ' ') + pad("X", 10));
}

TEST(JobLog, WorkedExampleLog) {
    // The log of the worked example job, assembled from its pieces in the order they are
    // written; fixed-layout lines keep their trailing blanks.
    const std::vector<std::string> HEADER{"CD3", "CD8", "Ki67", "p53", "HER2", "ER", "PR", "EGFR"};
    // Only ER, the sixth marker, is uniform, so its X follows 5*10 blank characters in the
    // expected line.
    const std::vector<bool> uniform{false, false, false, false, false, true, false, false};
    const LocalTime start{2024, 12, 9, 13, 5, 42, 118}, calc{2024, 12, 9, 13, 5, 42, 131},
        done{2024, 12, 9, 13, 6, 10, 457}, end{2024, 12, 9, 13, 6, 10, 463};

    std::string log = free_form_text({stamped_text(log_starting_job, start)});
    // An empty free-form text still writes one line: a single blank and a line feed.
    log += free_form_text({});
    for (const auto& line : log_configuration_lines(worked_example_config())) log += line + "\n";
    log += log_marker_line(HEADER) + "\n";
    ASSERT_TRUE(any_uniform(uniform));
    log += log_uniform_line(uniform) + "\n";
    for (const auto& line : uniform_warning_lines()) log += free_form_text({line});
    log += free_form_text({});
    log += free_form_text({stamped_text(log_starting_calculations, calc)});
    log += free_form_text({stamped_text(log_finished_calculation, done)});
    log += free_form_text({stamped_text(log_finished_collecting, end)});
    log += free_form_text({});
    // Computed from start and end, not from the calculation stamps, so it gives 28.345 s as in the
    // stamp test.
    const ElapsedTexts e = elapsed_texts(elapsed_seconds(start, end));
    log += free_form_text({elapsed_line(e)});

    const std::string want =
        " Starting job: 09.12.2024 13:05:42.118\n"
        " \n" +
        pad("        file:  data.txt", 90) + "\n" + pad("     mapfile:  map.txt", 90) + "\n" +
        pad("     logfile:  job.log", 90) + "\n" + pad("  resultfile:  result.txt", 90) + "\n" +
        "        rows:      41\n"
        "     columns:      13\n"
        "     factors:      12\n"
        "           n:       8\n"
        "   reference:       4\n"
        "           z:       2\n"
        "        test:       4\n"
        "combinations:      53\n"
        "  processors:       8\n"
        "     threads:       2\n"
        "      marker:  CD3       CD8       Ki67      p53       HER2      ER        PR        EGFR"
        "      \n"
        "     uniform:  " +
        std::string(50, ' ') + "X" + std::string(29, ' ') +
        "\n"
        " Uniform marker vector(s) found!\n"
        " The Person correlation can not be calculated correctly with this marker(s).\n"
        " Instead a correlation value near to 0 is randomly generated.\n"
        " \n"
        " Starting calculations: 09.12.2024 13:05:42.131\n"
        " Finished calculation and start collecting data: 09.12.2024 13:06:10.457\n"
        " Finished collecting data: 09.12.2024 13:06:10.463\n"
        " \n"
        " Finished computation after 0 days, 0 hours, 0 minutes and 28.345 seconds\n";
    EXPECT_EQ(log, want);
    // The console summary gets the same leading blank and line feed as the log's free-form lines.
    EXPECT_EQ(free_form_text({console_summary_line(2, e)}),
              " Finished job on 2 threads after 28.345 seconds\n");
}
