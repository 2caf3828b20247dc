// The progress texts, and which style the options and the terminal give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// A long combination's parts follow the percentage: on a narrowing terminal they stay after the
// rate and the bar are gone, and longer than the job's count.
TEST(ProgressLine, PartsOfTheCurrentCombination) {
    ProgressCounts one{0, 1, 0, 190};
    one.parts_done = 340;
    one.parts = 1200;
    ProgressCounts many{1234, 5000, 0, 100};
    many.parts_done = 7;
    many.parts = 52;
    const struct {
        const ProgressCounts& counts;
        int width;
        const char* line;
    } bars[] = {
        {one, 80,
         "[..........]  0/1  0.0%  parts 340/1200  0.00/s  elapsed 0:03:10  left --:--:--"},
        {one, 60, "[...............]  0/1  0.0%  parts 340/1200  left --:--:--"},
        {one, 45, "0/1  0.0%  parts 340/1200  left --:--:--"},
        {one, 35, "parts 340/1200  left --:--:--"},
        {one, 25, "0.0%  left --:--:--"},
        {many, 80,
         "[######...................]  1234/5000  24.7%  parts 7/52  12.3/s  left 0:05:05"},
        {many, 100,
         "[######......................]  1234/5000  24.7%  parts 7/52  12.3/s  "
         "elapsed 0:01:40  left 0:05:05"},
    };
    for (const auto& b : bars) EXPECT_EQ(progress_bar_line(b.counts, b.width), b.line) << b.width;
    EXPECT_EQ(progress_plain_line(one), "0 of 1 combinations done (0.0%), 0.00/s, elapsed 0:03:10, "
                                        "about --:--:-- left; current combination: 340 of 1200 "
                                        "parts done");
    ProgressCounts listing = one; // the parts not listed yet
    listing.parts_done = 0;
    listing.parts = 0;
    EXPECT_EQ(progress_bar_line(listing, 80).find("parts"), std::string::npos);
    EXPECT_EQ(progress_plain_line(listing).find("parts"), std::string::npos);
}

// The meter shows a combination's parts only while no combination has finished since its
// previous line (or the start of this run): a combination that lasts, not the flicker of short
// ones; and never on the last line.
TEST(ProgressMeter, PartsOnlyOfACombinationThatLasts) {
    const struct {
        std::int64_t done;
        double seconds;
        SearchParts parts;
        bool shown;
    } steps[] = {{2, 60, {5, 40}, true},   // nothing finished since the start (2 resumed)
                 {4, 120, {5, 40}, false}, // two finished in the meantime
                 {4, 180, {9, 40}, true},
                 {4, 240, {0, 0}, false}, // a new search that has not listed its parts yet
                 {4, 300, {40, 40}, true}};
    std::ostringstream plain;
    ProgressMeter meter(ProgressStyle::plain, plain, 10, 2, 80);
    for (const auto& step : steps) {
        plain.str("");
        meter.show(step.done, step.seconds, step.parts);
        const std::string part = "; current combination: " + std::to_string(step.parts.done) +
                                 " of " + std::to_string(step.parts.listed) + " parts done\n";
        EXPECT_EQ(plain.str().ends_with(part), step.shown) << step.seconds << ": " << plain.str();
        EXPECT_EQ(plain.str().find("parts") != std::string::npos, step.shown) << plain.str();
    }
    plain.str("");
    meter.finish(4, 360);
    EXPECT_EQ(plain.str().find("parts"), std::string::npos) << plain.str();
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

namespace {

// `markers` columns of independent values over `lines` lines (a header line and line names),
// from an integer hash, so the file is the same on every machine, and its mapping of them all.
std::string independent_markers(int markers, int lines, std::uint64_t seed) {
    const auto hash = [](std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    std::string text = "line";
    for (int k = 1; k <= markers; ++k) text += "\tM" + std::to_string(k);
    text += '\n';
    for (int l = 0; l < lines; ++l) {
        text += "L" + std::to_string(l + 1);
        for (int k = 0; k < markers; ++k) {
            const std::uint64_t v = hash(seed * 1000003 + static_cast<std::uint64_t>(l) * 1009 +
                                         static_cast<std::uint64_t>(k)) %
                                    100000;
            char cell[24];
            std::snprintf(cell, sizeof cell, "\t%d.%03d", static_cast<int>(v / 1000),
                          static_cast<int>(v % 1000));
            text += cell;
        }
        text += '\n';
    }
    return text;
}

std::string mapping_of_all(int markers) {
    std::string text = "Y\tY";
    for (int k = 1; k <= markers; ++k) text += "\t" + std::to_string(k);
    return text + '\n';
}

} // namespace

// One combination of 29 independent test markers with 10 reference markers from 40 lines (about
// 2.6 s on two threads of the development machine, five redraws; the data are chosen among a
// few for a search that long): the redrawn line shows the parts of its search while it runs, not on its
// last redraw, and standard output, the log and the result file are those of a quiet run.
TEST(ProgressMeter, ASingleLongCombinationShowsItsParts) {
    varandel::testing::TempDir dir;
    dir.write("data.txt", independent_markers(39, 40, 3));
    dir.write("map.txt", mapping_of_all(39));
    const auto run = [&](const char* option) {
        return varandel::testing::run_varandel({"data.txt", "map.txt", "result.txt", "job.log", "1",
                                                "10", "1", "2", "--seed", "7", option},
                                               dir.path());
    };
    const varandel::testing::ProcessResult quiet = run("--quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const std::string result = varandel::testing::read_file(dir.file("result.txt"));
    const std::string log = varandel::testing::read_file(dir.file("job.log"));
    const varandel::testing::ProcessResult shown = run("--progress");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(varandel::testing::mask(shown.out), varandel::testing::mask(quiet.out));
    EXPECT_EQ(varandel::testing::read_file(dir.file("result.txt")), result);
    EXPECT_EQ(varandel::testing::mask(varandel::testing::read_file(dir.file("job.log"))),
              varandel::testing::mask(log));

    const std::regex redraw("\r(\\[[#.]+\\]  [^\r\n]*)\033\\[K");
    const std::regex with_parts("\\[\\.+\\]  0/1  0\\.0%  parts (\\d+)/(\\d+)  0\\.00/s  "
                                "(elapsed \\d:\\d\\d:\\d\\d  )?left --:--:--");
    int lines_with_parts = 0;
    std::string last;
    for (auto it = std::sregex_iterator(shown.err.begin(), shown.err.end(), redraw);
         it != std::sregex_iterator(); ++it) {
        last = (*it)[1];
        std::smatch parts;
        if (!std::regex_match(last, parts, with_parts)) continue;
        ++lines_with_parts;
        EXPECT_LE(std::stoll(parts[1]), std::stoll(parts[2])) << last;
    }
    EXPECT_GE(lines_with_parts, 1) << shown.err;
    EXPECT_TRUE(last.starts_with("[#") && last.find("]  1/1  100.0%  ") != std::string::npos &&
                last.find("parts") == std::string::npos)
        << last;
    EXPECT_TRUE(shown.err.ends_with("\033[K\n")) << shown.err;
}
