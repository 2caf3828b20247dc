// The outputs of --table and --report, run through the built program: they leave the console,
// the log and the result file as they are, hold the names, totals and ranks of the result file,
// are refused when they would replace another file, and the page renders in a browser without
// a console message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected_log.h"
#include "test_support.h"

using varandel::testing::file_exists;
using varandel::testing::mask;
using varandel::testing::ProcessResult;
using varandel::testing::read_file;
using varandel::testing::run_varandel;
using varandel::testing::TempDir;

namespace {

// Runs the built program in temporary job directories and checks the files that --table and
// --report add against the result file that the same run writes. Job copies a data and mapping
// file into its own directory, and run passes the four file names first, then the test's options.
// result_lines parses result.txt into numbered ResultLine records. rank_of and best_line work out
// ranks and the best line from those records on their own, so the table and page can be checked
// against the result file rather than against the program's own ranking. render loads a page in
// headless Chromium and returns the serialized DOM and every console line.
const std::string fixtures = std::string(VARANDEL_FIXTURES) + "/job/";

// Splits with getline, so a separator at the very end adds no empty last part: "a\nb\n" gives
// {"a", "b"}, which makes a newline-terminated result file yield exactly one part per combination.
// An empty separator in the middle still gives an empty part, and empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, separator);) parts.push_back(part);
    return parts;
}

// A job directory with data.txt and map.txt.
struct Job {
    TempDir dir;
    // Each Job owns a fresh TempDir, so jobs built for different cases never see each other's
    // outputs.
    Job(const std::string& data, const std::string& map) {
        dir.write("data.txt", data);
        dir.write("map.txt", map);
    }
    // The four file names are relative and are passed with the job directory, which is where read
    // and the tests look for job.log and result.txt. The options in `extra` always follow them.
    ProcessResult run(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_varandel(args, dir.path());
    }
    std::string read(const std::string& name) const { return read_file(dir.file(name)); }
};

// The fixtures are only read and then copied into the temporary directory. Runs therefore write
// beside copies, and the fixture directory itself is never an output location.
Job fixture_job(const char* map) {
    return Job(read_file(fixtures + "data.txt"), read_file(fixtures + map));
}

// Six markers with long and awkward names whose markers 4, 5 and 6 are the same column: the
// original combination (reference 1..3) has the three as its test set, with equal correlations
// to every reference marker, so it accepts no ordering; every other combination accepts one, and
// the copies make ties.
Job no_ordering_job() {
    // The header quotes names with spaces, angle brackets, an ampersand and double quotes, so the
    // page test can check both the unquoting and the HTML escaping of names.
    std::string data = "id\t'Ki-67 proliferation index'\t'p53 <mutant> & \"wild\"'\tCD8\tHER2\tER"
                       "\tGrade\n";
    // Eight sample rows of five values each. The loop names them s1 to s8 and ends every row with
    // a constant 1.
    const int values[][5] = {{3, 1, 4, 1, 5}, {5, 9, 2, 6, 5}, {5, 3, 5, 8, 9}, {9, 7, 9, 3, 2},
                             {2, 3, 8, 4, 6}, {6, 2, 6, 4, 3}, {3, 3, 8, 3, 2}, {2, 7, 9, 5, 0}};
    // `line` counts rows from 1 and is pre-incremented, so the first row is named s1.
    int line = 0;
    for (const auto& v : values) {
        data.append("s").append(std::to_string(++line));
        for (int x : v) data.append("\t").append(std::to_string(x));
        data += "\t1\n";
    }
    // The page test for this job gives markers 4, 5 and 6 all the name HER2, matching the copies
    // described above.
    return Job(data, "Y\tY\t1\t2\t3\t4\t4\t4\n");
}

// The result file's lines as (combination, fields).
struct ResultLine {
    // The line's 1-based place in the result file, which the tests use as its combination number.
    int comb;
    std::vector<std::string> fields;
    // Lines whose first field starts with '*' are those that accepted no ordering. The first field
    // must not be empty.
    bool accepted() const { return fields[0][0] != '*'; }
    // Only meaningful for accepted lines, whose first field is a number.
    double total() const { return std::stod(fields[0]); }
};

// The number is taken from the vector's size before the push, so the first line gets 1.
std::vector<ResultLine> result_lines(const std::string& text) {
    std::vector<ResultLine> lines;
    for (const std::string& line : split(text, '\n'))
        lines.push_back({static_cast<int>(lines.size()) + 1, split(line, '\t')});
    return lines;
}

// Rank of a line among all: 1 + the number of accepted lines with a smaller total; 0 for none.
int rank_of(const std::vector<ResultLine>& lines, const ResultLine& l) {
    // Counting strictly smaller totals gives tied lines the same rank and skips the places after
    // them: totals 2, 1, 2, 5 give ranks 2, 1, 2, 4.
    if (!l.accepted()) return 0;
    return 1 + static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const ResultLine& o) {
               return o.accepted() && o.total() < l.total();
           }));
}

// The strict comparison keeps the earliest line among equal best totals. The result is nullptr
// when no line is accepted.
const ResultLine* best_line(const std::vector<ResultLine>& lines) {
    const ResultLine* best = nullptr;
    for (const ResultLine& l : lines)
        if (l.accepted() && (best == nullptr || l.total() < best->total())) best = &l;
    return best;
}

// The names of markers given by number, joined by `between`.
std::string joined(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                   const std::string& between) {
    // Numbers are 1-based marker numbers given as text. With names {"CD3", "CD8"}, numbers {"2",
    // "1"} and ",", the result is "CD8,CD3".
    std::string text;
    for (std::size_t k = 0; k < numbers.size(); ++k)
        text += (k ? between : "") + names[static_cast<std::size_t>(std::stoi(numbers[k]) - 1)];
    return text;
}

} // namespace

// Runs the same job twice in one directory, first without and then with the two outputs. The
// second run overwrites job.log and result.txt, so both are saved from the first run before it.
TEST(ReportJob, AddedOutputsLeaveConsoleLogAndResultAsTheyAre) {
    const Job job = fixture_job("map.txt");
    // The fixed seed makes both runs compute the same result, so any difference can only come from
    // the added options.
    const ProcessResult plain = job.run({"1000", "4", "2", "1", "--seed", "11"});
    const std::string log = job.read("job.log"), result = job.read("result.txt");
    const ProcessResult with = job.run(
        {"1000", "4", "2", "1", "--seed", "11", "--report", "report.html", "--table=table.tsv"});
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    EXPECT_EQ(mask(with.out), mask(plain.out));
    // The log and console are compared after mask, while the result file must match byte for byte.
    EXPECT_EQ(mask(job.read("job.log")), mask(log));
    EXPECT_EQ(job.read("result.txt"), result);

    // The table: the result's lines ranked, with names and a header.
    const std::vector<std::string> names = {"CD3",  "CD8", "Ki67", "p53",
                                            "HER2", "ER",  "PR",   "EGFR"};
    const std::vector<ResultLine> lines = result_lines(result);
    const std::vector<std::string> table = split(job.read("table.tsv"), '\n');
    // One header row plus one row per result line.
    ASSERT_EQ(table.size(), lines.size() + 1);
    // rfind at position 0 checks that the header starts with these columns.
    EXPECT_EQ(table[0].rfind("rank\tcombination\tbest_total\treference_1\t", 0), 0u);
    double previous = -1;
    for (std::size_t k = 1; k < table.size(); ++k) {
        const std::vector<std::string> row = split(table[k], '\t');
        // Rank, combination and best total, then four columns each for reference names, test
        // names, names in ordered position and per-reference values. This matches the four
        // reference markers set by the second positional argument.
        ASSERT_EQ(row.size(), 3u + 4 + 4 + 4 + 4) << table[k];
        // The combination column points back to its result line, which supplies the expected rank,
        // total and names.
        const ResultLine& l = lines[static_cast<std::size_t>(std::stoi(row[1]) - 1)];
        SCOPED_TRACE(table[k]);
        EXPECT_EQ(row[0], std::to_string(rank_of(lines, l)));
        EXPECT_EQ(row[2], l.fields[0]);
        // Rows must come with non-decreasing totals. `previous` starts at -1, below any sum of
        // squares.
        EXPECT_GE(l.total(), previous);
        previous = l.total();
        // Result fields: 0 is the total, 1 to 4 the reference marker numbers, 5 to 8 the test
        // marker numbers, and 9 to 12 the ordering.
        const std::vector<std::string> ref(l.fields.begin() + 1, l.fields.begin() + 5);
        const std::vector<std::string> test(l.fields.begin() + 5, l.fields.begin() + 9);
        EXPECT_EQ(joined(std::vector<std::string>(row.begin() + 3, row.begin() + 7),
                         {"1", "2", "3", "4"}, ","),
                  joined(names, ref, ","));
        std::vector<std::string> ordered;
        // Each ordering field is a 1-based index into the test set: a 3 in field 9 puts the third
        // test marker in position 1. Table columns 11 to 14 must hold those names in that order.
        for (std::size_t w = 9; w < 13; ++w)
            ordered.push_back(test[static_cast<std::size_t>(std::stoi(l.fields[w]) - 1)]);
        EXPECT_EQ(joined(std::vector<std::string>(row.begin() + 11, row.begin() + 15),
                         {"1", "2", "3", "4"}, ","),
                  joined(names, ordered, ","));
    }

    // The page names the best combination and the original's rank.
    const std::string page = job.read("report.html");
    // The page is checked against the best line of the result file, and its total text must appear
    // exactly as written there.
    const ResultLine* best = best_line(lines);
    ASSERT_NE(best, nullptr);
    EXPECT_NE(page.find("best total <strong>" + best->fields[0] + "</strong>"), std::string::npos);
    EXPECT_NE(page.find("rank " + std::to_string(rank_of(lines, lines[0])) + " of 53"),
              std::string::npos);
    // The page states where the seed came from.
    EXPECT_NE(page.find("11 (given with --seed)"), std::string::npos);
}

// Every refused option must stop the program with status 2 and exactly one message before a log is
// written. "./result.txt" shows that the check compares the paths the names refer to, not the
// literal text.
TEST(ReportJob, OutputsThatWouldReplaceAnotherFileAreRefused) {
    const Job job = fixture_job("map.txt");
    struct Case {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--report", "data.txt"}, "varandel: option --report: 'data.txt' is also the data file\n"},
        {{"--table", "map.txt"}, "varandel: option --table: 'map.txt' is also the mapping file\n"},
        {{"--report", "./result.txt"},
         "varandel: option --report: './result.txt' is also the result file\n"},
        {{"--table", "job.log"}, "varandel: option --table: 'job.log' is also the log file\n"},
        {{"--report", "out.html", "--table", "out.html"},
         "varandel: option --report: 'out.html' is also the table file\n"},
        {{"--report="}, "varandel: option --report needs a file name\n"},
        {{"--table"}, "varandel: option --table needs a value\n"},
    };
    // All cases run in one directory. Since no case may create job.log, its absence stays
    // meaningful for each later case.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"1000", "4", "2", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = job.run(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        // No log means the refusal came before the job started.
        EXPECT_FALSE(file_exists(job.dir.file("job.log"))) << c.error;
    }
    // The refused --report data.txt left the data copy unchanged.
    EXPECT_EQ(read_file(job.dir.file("data.txt")), read_file(fixtures + "data.txt"));
    // Both options must appear as indented entries in the help text.
    const ProcessResult help = job.run({"--help"});
    EXPECT_NE(help.out.find("\n  --report FILE "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  --table FILE "), std::string::npos) << help.out;
}

TEST(ReportJob, UnwritableReportStopsBeforeTheEvaluation) {
    const Job job = fixture_job("map.txt");
    // The directory "missing" does not exist, so the report file cannot be created.
    const ProcessResult r = job.run({"1000", "4", "2", "1", "--report", "missing/report.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing/report.html"), std::string::npos) << r.err;
    // The log holds only its masked opening and no result file exists, so the report file is
    // opened before any evaluation starts.
    EXPECT_EQ(mask(job.read("job.log")), varandel::testing::masked_start);
    EXPECT_FALSE(file_exists(job.dir.file("result.txt")));
}

namespace {

// The page as a browser renders it: its DOM, and every console line it caused (the page has no
// scripts, so any console line is a fault: a malformed attribute, a failed resource).
struct Rendered {
    std::string dom;
    std::vector<std::string> console;
};

// The first existing path wins. An empty string makes the browser tests skip.
std::string chromium_binary() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (file_exists(path)) return path;
    return "";
}

// Uses a fresh profile directory inside its own TempDir, so runs share no browser state. timeout
// stops a hung browser after 120 seconds.
Rendered render(const std::string& chromium, const std::string& page) {
    const TempDir work;
    const std::string dom = work.file("dom.html"), log = work.file("console.txt");
    // The dumped DOM goes to stdout and the browser's log to stderr, and each goes to its own
    // file.
    const std::string command =
        "timeout 120 '" + chromium +
        "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--enable-logging=stderr --v=0 --user-data-dir='" +
        work.file("profile") + "' --dump-dom 'file://" + page + "' >'" + dom + "' 2>'" + log + "'";
    const int status = std::system(command.c_str());
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(status, 0) << read_file(log);
    Rendered r;
    r.dom = read_file(dom);
    for (const std::string& line : split(read_file(log), '\n'))
        if (line.find(":CONSOLE") != std::string::npos) r.console.push_back(line);
    return r;
}

} // namespace

TEST(ReportJob, PagesRenderInABrowser) {
    // Skipped rather than failed on machines without Chromium.
    const std::string chromium = chromium_binary();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    struct Case {
        const char* name;
        Job job;
        std::vector<std::string> names;
        const char* nref;
        int ncomb;
        std::vector<std::string> expected; // texts the rendered page must hold
    } cases[] = {
        {"a uniform marker (ER)",
         fixture_job("map.txt"),
         {"CD3", "CD8", "Ki67", "p53", "HER2", "ER", "PR", "EGFR"},
         "4",
         53,
         {"<strong>uniform</strong>", "~0: random value near zero", "share explained",
          "difference from the original", "<summary>Places 21 to 53 of the ranking</summary>"}},
        {"no uniform marker",
         fixture_job("map_no_uniform.txt"),
         {"CD3", "CD8", "Ki67", "p53", "HER2", "CK5", "PR", "EGFR"},
         "4",
         53,
         {"<strong>Exchanges:</strong>", "<table class=\"shares\">"}},
        {"an original combination without an ordering",
         no_ordering_job(),
         {"Ki-67 proliferation index", "p53 <mutant> & \"wild\"", "CD8", "HER2", "HER2", "HER2"},
         "3",
         19,
         {"Ki-67 proliferation index", "p53 &lt;mutant&gt; &amp; \"wild\"",
          "rank none (no ordering accepted)", "no ordering</span>",
          "1 of 19 combinations accepted no ordering"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c.nref is the second positional argument, and the same value is used below as the number
        // of reference fields per result line.
        const ProcessResult r = c.job.run({"1000", c.nref, "2", "1", "--report", "report.html"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Rendered page = render(chromium, c.job.dir.file("report.html"));
        EXPECT_EQ(page.console, std::vector<std::string>{});
        ASSERT_NE(page.dom.find("</html>"), std::string::npos) << page.dom;

        const std::vector<ResultLine> lines = result_lines(c.job.read("result.txt"));
        // 53 for the fixture jobs and 19 for the job without an ordering.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.ncomb));
        std::vector<std::string> expected = c.expected;
        const ResultLine* best = best_line(lines);
        ASSERT_NE(best, nullptr);
        const int nref = std::stoi(c.nref);
        // The best line's reference marker numbers, taken from fields 1 to nref.
        const std::vector<std::string> ref(best->fields.begin() + 1,
                                           best->fields.begin() + 1 + nref);
        expected.push_back("best total <strong>" + best->fields[0] + "</strong>");
        std::vector<std::string> html_names;
        for (const std::string& name : c.names) {
            // Only <, > and & are escaped because the test searches the DOM as the browser
            // serializes it. Text nodes come out with just those characters escaped, so a quote
            // that html_escape writes as &quot; reads back as a plain quote.
            std::string escaped;
            for (char ch : name)
                escaped += ch == '<'   ? "&lt;"
                           : ch == '>' ? "&gt;"
                           : ch == '&' ? "&amp;"
                                       : std::string(1, ch);
            html_names.push_back(escaped);
        }
        expected.push_back("reference set " + joined(html_names, ref, ", ") + ".");
        // The original line only has a rank if it accepted an ordering. For no_ordering_job it did
        // not, and the page must say "rank none" instead.
        if (lines[0].accepted())
            expected.push_back("rank " + std::to_string(rank_of(lines, lines[0])) + " of " +
                               std::to_string(c.ncomb));
        // Every listed combination with its rank and total.
        for (const ResultLine& l : lines)
            if (l.accepted())
                expected.push_back("<td class=\"num\">" + std::to_string(rank_of(lines, l)) +
                                   "</td><td class=\"num\">" + std::to_string(l.comb));
        // Every accepted line must appear as a row that starts with its rank cell followed by its
        // combination cell.
        for (const std::string& text : expected)
            EXPECT_NE(page.dom.find(text), std::string::npos) << text;
    }
}

// The how-sure section follows the summary, draws its forest plot and renders without a console
// message.
TEST(ReportJob, HowSureSectionRendersInABrowser) {
    const std::string chromium = chromium_binary();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    // The mapping without a uniform marker, run with 20 resamples and 20 permutations to keep the
    // section quick.
    const Job job = fixture_job("map_no_uniform.txt");
    const ProcessResult r = job.run({"1000", "4", "2", "2", "--seed", "3", "--resample", "20",
                                     "--null", "20", "--report", "report.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rendered page = render(chromium, job.dir.file("report.html"));
    EXPECT_EQ(page.console, std::vector<std::string>{});
    // npos is the largest size_t, so a missing summary fails the first comparison below. A missing
    // how-to-read section would pass the second comparison.
    const std::size_t summary = page.dom.find("id=\"summary\"");
    const std::size_t how_sure = page.dom.find("<h2>How sure</h2>");
    const std::size_t how_to_read = page.dom.find("id=\"how-to-read\"");
    ASSERT_NE(how_sure, std::string::npos);
    EXPECT_LT(summary, how_sure);
    EXPECT_LT(how_sure, how_to_read);
    for (const char* text : {"ranked first in", "of 20 resamples", "<svg class=\"forest\"",
                             "median Kendall tau", "Permutation test with 20 permutations"})
        EXPECT_NE(page.dom.find(text), std::string::npos) << text;
}
