// The progress texts, and which style the options and the terminal give.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "expected_log.h"
#include "long_jobs/progress_meter.h"
#include "test_support.h"
#include "text/progress_line.h"

using namespace varandel;

TEST(ProgressLine, DurationsAndRates) {
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0, "0:00:00"},
                     {59.9, "0:00:59"},
                     {3725, "1:02:05"},
                     {86399, "23:59:59"},
                     {2 * 86400 + 11045, "2d 03:04:05"},
                     {-1, "--:--:--"},
                     {NAN, "--:--:--"},
                     {1e9, "--:--:--"}};
    for (const auto& d : durations) EXPECT_EQ(duration_text(d.seconds), d.text) << d.seconds;
    EXPECT_EQ(rate_text(1234.4), "1234/s");
    EXPECT_EQ(rate_text(12.34), "12.3/s");
    EXPECT_EQ(rate_text(0.05), "0.05/s");
    EXPECT_EQ(rate_text(0), "0.00/s");
}

TEST(ProgressLine, BarAndPlainLines) {
    // 1000 of 5000 done, 400 of them by an earlier run: this run did 600 in 60 s.
    const ProgressCounts counts{1000, 5000, 400, 60};
    const std::string bar = progress_bar_line(counts, 80);
    EXPECT_EQ(bar.size(), 79u);
    EXPECT_EQ(bar.substr(bar.find(']')),
              "]  1000/5000  20.0%  10.0/s  elapsed 0:01:00  left 0:06:40");
    const std::size_t inside = bar.find(']') - 1;
    EXPECT_EQ(bar.find('.'), 1 + inside / 5); // a fifth of the bar filled
    EXPECT_EQ(progress_plain_line(counts),
              "1000 of 5000 combinations done (20.0%), 10.0/s, elapsed 0:01:00, about 0:06:40 "
              "left");
    EXPECT_EQ(progress_plain_line({20, 200, 0, 4, 0, "resamples"}).substr(0, 28),
              "20 of 200 resamples done (10");
    // Before this run has finished anything the time left cannot be told; at the end it is 0.
    EXPECT_NE(progress_plain_line({400, 5000, 400, 3}).find("about --:--:-- left"),
              std::string::npos);
    EXPECT_EQ(progress_bar_line({5000, 5000, 0, 10}, 80).substr(0, 3), "[##");
    EXPECT_NE(progress_bar_line({5000, 5000, 0, 10}, 80).find("100.0%  500/s"), std::string::npos);
}

TEST(ProgressLine, NarrowTerminalsShortenTheLineInsteadOfWrapping) {
    const ProgressCounts counts{1234, 5000, 0, 100};
    for (int width = 1; width <= 120; ++width) {
        const std::string line = progress_bar_line(counts, width);
        EXPECT_LT(static_cast<int>(line.size()), std::max(width, 2)) << width << ": " << line;
    }
    EXPECT_EQ(progress_bar_line(counts, 60),
              "[####.............]  1234/5000  24.7%  12.3/s  left 0:05:05");
    EXPECT_EQ(progress_bar_line(counts, 40), "1234/5000  24.7%  left 0:05:05");
    EXPECT_EQ(progress_bar_line(counts, 20), "24.7%  left 0:05:05");
}

TEST(ProgressMeter, TimeLeftFollowsTheRecentRate) {
    // 100 in the first 10 s, then 10 in the next 10 s: the job has slowed to 1/s, so the 890
    // left take 890 s, not the 162 s the average of 5.5/s would promise.
    std::ostringstream plain;
    ProgressMeter meter(ProgressStyle::plain, plain, 1000, 0, 80);
    meter.show(100, 10);
    meter.show(110, 20);
    EXPECT_NE(plain.str().find("110 of 1000 combinations done (11.0%), 1.00/s, elapsed 0:00:20, "
                               "about 0:14:50 left"),
              std::string::npos)
        << plain.str();
    EXPECT_NE(progress_plain_line({1000, 5000, 0, 100, 5.0}).find("about 0:13:20 left"),
              std::string::npos);
}

TEST(ProgressMeter, StyleAndOutput) {
    EXPECT_EQ(progress_style(ProgressOption::automatic, true), ProgressStyle::redrawn);
    EXPECT_EQ(progress_style(ProgressOption::automatic, false), ProgressStyle::plain);
    EXPECT_EQ(progress_style(ProgressOption::quiet, true), ProgressStyle::none);
    EXPECT_EQ(progress_style(ProgressOption::forced, false), ProgressStyle::redrawn);

    std::ostringstream plain;
    ProgressMeter quiet_end(ProgressStyle::plain, plain, 10, 0, 80);
    quiet_end.finish(10, 1); // a short job: no line at all
    EXPECT_EQ(plain.str(), "");
    ProgressMeter batch(ProgressStyle::plain, plain, 10, 0, 80);
    batch.show(5, 60);
    batch.finish(10, 100);
    EXPECT_EQ(plain.str(), "varandel: 5 of 10 combinations done (50.0%), 0.08/s, elapsed 0:01:00, "
                           "about 0:01:00 left\n"
                           "varandel: 10 of 10 combinations done (100.0%), 0.12/s, elapsed "
                           "0:01:40, about 0:00:00 left\n");

    std::ostringstream terminal;
    ProgressMeter redrawn(ProgressStyle::redrawn, terminal, 10, 0, 80);
    redrawn.show(5, 1);
    redrawn.finish(10, 2);
    std::string drawn = "\r";
    drawn.append(progress_bar_line({5, 10, 0, 1}, 80)).append("\033[K\r");
    drawn.append(progress_bar_line({10, 10, 0, 2}, 80)).append("\033[K\n");
    EXPECT_EQ(terminal.str(), drawn);
}

// The job's progress goes to standard error alone: forced, it ends with the whole job done; by
// default a short job off a terminal shows none, and --quiet none anywhere.
TEST(ProgressMeter, JobShowsItOnStandardErrorOnly) {
    varandel::testing::TempDir dir;
    const std::string fixtures = std::string(VARANDEL_FIXTURES) + "/job/";
    dir.write("data.txt", varandel::testing::read_file(fixtures + "data.txt"));
    dir.write("map.txt", varandel::testing::read_file(fixtures + "map.txt"));
    const std::vector<std::string> job = {"data.txt", "map.txt", "result.txt", "job.log",
                                          "1000",     "4",       "2",          "2"};
    const auto run = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = job;
        args.insert(args.end(), options.begin(), options.end());
        return varandel::testing::run_varandel(args, dir.path());
    };
    const varandel::testing::ProcessResult plain = run({"--seed", "3"});
    const std::string result = varandel::testing::read_file(dir.file("result.txt"));
    EXPECT_EQ(plain.err, "");
    const varandel::testing::ProcessResult forced = run({"--seed", "3", "--progress"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(varandel::testing::mask(forced.out), varandel::testing::mask(plain.out));
    EXPECT_EQ(varandel::testing::read_file(dir.file("result.txt")), result);
    EXPECT_TRUE(std::regex_match(
        forced.err,
        std::regex("(\r\\[[#.]+\\]  \\d+/53  [0-9.]+%  [0-9.]+/s  elapsed \\d:\\d\\d:\\d\\d"
                   "  left [-0-9:]+\033\\[K)*\r\\[#+\\]  53/53  100\\.0%[^\r\n]*\033\\[K\n")))
        << forced.err;
    EXPECT_EQ(run({"--quiet"}).err, "");
    const varandel::testing::ProcessResult both = run({"--quiet", "--progress"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "varandel: --quiet and --progress exclude each other\n");
}
