// The pieces of the ranked table and the report page: ranking, names, escaping, the table's
// rows, the histogram and the page's handling of combinations without an ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/marker_names.h"
#include "outputs/report_html.h"
#include "outputs/report_svg.h"
#include "outputs/result_ranking.h"
#include "outputs/result_table.h"
#include "outputs/total_histogram.h"
#include "result_tables_fixture.h"
#include "text/csv_record_append_re.h"
#include "text/html_escape.h"

using namespace varandel;
using varandel::testing::Results;

namespace {

// Tests the pieces behind the ranked table and the report page directly, without running the
// program. set fills one combination of a Results fixture: its per-reference values and total in
// SSQDATA, its sets in CREF and CTEST, and its ordering in ORDERDATA. The totals column of SSQDATA
// is then passed to rank_combinations and total_histogram. The report tests put job sizes, names,
// tables, ranking, histogram and the drawn original (plus an optional best) into a ReportInput and
// search the HTML that report_html returns for exact text. Marker and combination numbers are
// 1-based throughout.
constexpr float none = no_ordering_total;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Combination c of `r`: its total (split evenly over the reference markers), reference set, test
// set and ordering.
void set(Results& r, std::int32_t c, float total, std::vector<std::int32_t> ref,
         std::vector<std::int32_t> test, std::vector<std::int32_t> order) {
    // The total goes in the column after the per-reference columns: column 3 when there are two
    // reference markers. The tests pass that column to the ranking and histogram.
    r.SSQDATA(c, r.CREF.cols() + 1) = total;
    for (std::int32_t j = 1; j <= r.CREF.cols(); ++j) {
        r.CREF(c, j) = ref[static_cast<std::size_t>(j - 1)];
        // The total is split evenly across the references: 1.5 over two reference markers puts
        // 0.75 in each, which the table shows as rss_1 and rss_2. `ref`, `test` and `order` must
        // be at least as long as the fixture's columns.
        r.SSQDATA(c, j) = total / static_cast<float>(r.CREF.cols());
    }
    for (std::int32_t w = 1; w <= r.CTEST.cols(); ++w) {
        r.CTEST(c, w) = test[static_cast<std::size_t>(w - 1)];
        r.ORDERDATA(c, w) = order[static_cast<std::size_t>(w - 1)];
    }
}

} // namespace

// `order` lists combination numbers by ascending total, with ties in combination order. `rank`
// gives each listed combination its rank, or 0 when it has no ordering or a NaN total. `accepted`
// counts every accepted combination, even beyond `keep`. Example: totals {none, 4, NaN, 0} give
// order 4, 2, then 1 and 3 by number, with ranks 1, 2, 0, 0.
TEST(ResultRanking, OrderRanksAndTies) {
    struct Case {
        const char* name;
        std::vector<float> totals;
        std::int32_t keep;
        std::vector<std::int32_t> order, rank;
        std::int32_t accepted;
    } cases[] = {
        {"plain", {3.0f, 1.0f, 2.0f}, 3, {2, 3, 1}, {1, 2, 3}, 3},
        {"ties share a rank, in combination order",
         {2.0f, 1.0f, 2.0f, 5.0f},
         4,
         {2, 1, 3, 4},
         {1, 2, 2, 4},
         4},
        {"no ordering and NaN last, by number",
         {none, 4.0f, not_a_number, 0.0f},
         4,
         {4, 2, 1, 3},
         {1, 2, 0, 0},
         2},
        {"only the best places listed", {5.0f, 4.0f, 3.0f, 2.0f, 1.0f}, 2, {5, 4}, {1, 2}, 5},
        {"nothing accepted", {none, none}, 2, {1, 2}, {0, 0}, 0},
        {"keep beyond ncomb", {1.0f}, 300, {1}, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ncomb = static_cast<std::int32_t>(c.totals.size());
        // `keep` limits how many places are listed. 300 against one combination lists just the
        // one.
        const Ranking r = rank_combinations(c.totals.data(), ncomb, c.keep);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(r.rank, c.rank);
        EXPECT_EQ(r.accepted, c.accepted);
        // combination_rank agrees with the full ranking for every combination.
        const Ranking all = rank_combinations(c.totals.data(), ncomb, ncomb);
        for (std::size_t k = 0; k < all.order.size(); ++k)
            EXPECT_EQ(combination_rank(c.totals.data(), ncomb, all.order[k]), all.rank[k]);
    }
}

// All five markup characters are escaped, the single quote as a numeric reference.
TEST(HtmlEscape, MarkupQuotesAndBadBytes) {
    EXPECT_EQ(html_escape("<b>\"a\" & 'b'</b>"),
              "&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;");
    EXPECT_EQ(html_escape("Ki-67 \xCE\xB1"), "Ki-67 \xCE\xB1"); // valid UTF-8 stays
    // A byte that can never start a sequence (\xFF) and a lead byte cut off at the end (\xC3) are
    // each replaced by the same three-byte replacement sequence.
    EXPECT_EQ(html_escape("a\xFF"
                          "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // An encoded surrogate is rejected byte by byte, giving three replacements rather than one.
    EXPECT_EQ(html_escape("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    // NUL and the escape byte each become a space. std::string's length argument keeps the
    // embedded NUL.
    EXPECT_EQ(html_escape(std::string("a\0b\x1b", 4)), "a b ");
}

// The fields describe a file whose first column names lines and whose first line is a header.
// MAPPING[k] is the column of marker k + 1.
TEST(MarkerNames, FullCellsOrNumbers) {
    DataMapping m;
    m.columns = 4;
    m.factors = 3; // a line-names column
    m.rows = 3;
    m.lines = 2; // a header line
    m.n = 3;
    // With MAPPING 3, 1, 2 the names come out in marker order: column 3's, then column 1's, then
    // column 2's.
    m.MAPPING[0] = 3;
    m.MAPPING[1] = 1;
    m.MAPPING[2] = 2;
    EXPECT_EQ(
        marker_names("\xEF\xBB\xBFid\tCD3\t'cell count, total'\tHER2-neu-long\r\nx\t1\t2\t3\n", m),
        (std::vector<std::string>{"HER2-neu-long", "CD3", "cell count, total"}));
    // The byte-order mark and carriage return are dropped in the first case and the single quotes
    // removed, with the comma kept inside the name. An empty name falls back to "marker" and the
    // marker's number (3 here), not the column's number.
    EXPECT_EQ(marker_names("id\tCD3\t''\tEGFR", m),
              (std::vector<std::string>{"EGFR", "CD3", "marker 3"}));
    // Without a header every marker is named by its number.
    m.rows = 2; // no header line: the first line holds data
    EXPECT_EQ(marker_names("x\t1\t2\t3", m),
              (std::vector<std::string>{"marker 1", "marker 2", "marker 3"}));
}

TEST(ResultTable, RankedRowsWithNames) {
    // 4 markers, 2 of them reference markers; combination 2 accepted no ordering.
    Results r(3, 4, 2);
    set(r, 1, 1.5f, {1, 2}, {3, 4}, {2, 1});
    set(r, 2, none, {3, 2}, {1, 4}, {0, 0});
    set(r, 3, 0.25f, {1, 4}, {2, 3}, {1, 2});
    const std::vector<std::string> names = {"CD3", "tab\there", "say \"hi\"", "p53"};
    // Column 3 holds the totals because there are two reference markers. Keeping all 3 puts
    // combination 3 (0.25) first, combination 1 (1.5) second, and combination 2 last.
    const Ranking ranking = rank_combinations(r.SSQDATA.column(3), 3, 3);
    // Names holding a tab or quote are wrapped in double quotes with inner quotes doubled.
    // Position columns follow the ordering: combination 1 has tests {3, 4} and ordering {2, 1}, so
    // p53 comes before "say \"hi\"". The combination without an ordering gets NA for rank, total,
    // positions and values, but keeps its names.
    EXPECT_EQ(
        result_table_text(r.tables(), 4, 2, names, ranking),
        (std::string{"rank\tcombination\tbest_total\treference_1\treference_2\ttest_1\ttest_2\t"
                     "position_1\tposition_2\trss_1\trss_2\n"
                     "1\t3\t0.250000\tCD3\tp53\t\"tab\there\"\t\"say \"\"hi\"\"\"\t\"tab\there\"\t"
                     "\"say \"\"hi\"\"\"\t0.125000\t0.125000\n"
                     "2\t1\t1.500000\tCD3\t\"tab\there\"\t\"say \"\"hi\"\"\"\tp53\tp53\t"
                     "\"say \"\"hi\"\"\"\t0.750000\t0.750000\n"
                     "NA\t2\tNA\t\"say \"\"hi\"\"\"\t\"tab\there\"\tCD3\tp53\tNA\tNA\tNA\tNA\n"}));
    EXPECT_EQ(total_text(not_a_number), "NA");
    EXPECT_EQ(total_text(7.156809f), "7.156809");
    // The float nearest to 123456789 is 123456792, and it is printed without decimals.
    EXPECT_EQ(total_text(123456789.0f), "123456792"); // too wide for the result file's field
    // Every total reads as in the result file.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1000.0f);
    for (int k = 0; k < 10000; ++k) {
        // The first 100 values are tiny multiples of 5e-7 that land around the sixth decimal,
        // where rounding matters. The rest are drawn from [0, 1000) with a fixed seed. Every value
        // must print exactly as csv_record_append_re writes it.
        const float v = k < 100 ? static_cast<float>(k) * 0.0000005f : value(random);
        std::string RECORD;
        csv_record_append_re(v, RECORD);
        ASSERT_EQ(total_text(v), RECORD) << v;
    }
}

TEST(TotalHistogram, BinsAndMissing) {
    const std::vector<float> totals = {1.0f, 2.0f, 3.0f, none, 5.0f, not_a_number, 5.0f};
    // The range comes from accepted totals only, 1 to 5, split into 4 bins of width 1.
    const TotalHistogram h = total_histogram(totals.data(), 7, 4);
    EXPECT_EQ(h.low, 1.0f);
    EXPECT_EQ(h.high, 5.0f);
    // The last bin is closed on the right, so both totals of 5 fall in it. The none total and the
    // NaN total are counted separately in `none`.
    EXPECT_EQ(h.counts, (std::vector<std::int64_t>{1, 1, 1, 2})); // the maximum in the last bin
    EXPECT_EQ(h.none, 2);
    const std::vector<float> equal = {2.0f, 2.0f};
    // When all totals are equal, a single bin holds them all, whatever bin count was asked for.
    EXPECT_EQ(total_histogram(equal.data(), 2, 40).counts, (std::vector<std::int64_t>{2}));
    // With no accepted total there are no bins at all.
    EXPECT_TRUE(total_histogram(&none, 1, 40).counts.empty());
}

namespace {

// The numbers of attribute `name` of every element of `cls` in `svg`.
std::vector<double> attribute_values(const std::string& svg, const std::string& cls,
                                     const std::string& name) {
    // Each match of the class starts a forward search for the next attribute with that name, so
    // the attribute must come after class in the same tag.
    std::vector<double> values;
    for (std::size_t at = svg.find("class=\"" + cls + "\""); at != std::string::npos;
         at = svg.find("class=\"" + cls + "\"", at + 1)) {
        // The offset skips the leading space, the equals sign and the opening quote.
        const std::size_t value = svg.find(" " + name + "=\"", at) + name.size() + 3;
        values.push_back(std::stod(svg.substr(value, svg.find('"', value) - value)));
    }
    return values;
}

} // namespace

TEST(ReportSvg, FitPlotFrameHoldsEveryResidualAndTicksIncludeZero) {
    // position = 10 - 10 r: the second marker's residual reaches position 9 of 3.
    const std::string drawn =
        svg_fit_plot({0.9f, 0.1f, 0.5f}, {"A", "B", "C"}, 10.0f, -10.0f, "R", "p1");
    // The frame's y and height give the vertical span that every residual and line end must stay
    // within.
    const double top = attribute_values(drawn, "frame", "y").at(0);
    const double bottom = top + attribute_values(drawn, "frame", "height").at(0);
    for (const char* cls : {"residual", "line"})
        for (const char* end : {"y1", "y2"})
            for (double y : attribute_values(drawn, cls, end)) {
                EXPECT_GE(y, top) << cls;
                EXPECT_LE(y, bottom) << cls;
            }
    // One residual per test marker.
    EXPECT_EQ(attribute_values(drawn, "residual", "y2").size(), 3u);
    // Correlations 0.1 to 0.9: ticks 0 to 1 at a step of 0.5 (0 among them, as a zero line).
    EXPECT_NE(drawn.find("text-anchor=\"middle\">0</text>"), std::string::npos);
    // Ticks fall at 0, 0.5 and 1.0 for correlations from 0.1 to 0.9, and the 0 tick also gets one
    // zero line.
    EXPECT_NE(drawn.find(">0.5</text>"), std::string::npos);
    EXPECT_NE(drawn.find(">1.0</text>"), std::string::npos);
    EXPECT_EQ(attribute_values(drawn, "zero", "x1").size(), 1u);
}

TEST(ReportSvg, FitPlotDrawsResidualsOnlyForAFiniteLine) {
    const std::vector<std::string> labels = {"<A>", "B"};
    // Labels and the title are HTML-escaped inside the SVG, and no raw "<A>" is left.
    const std::string drawn = svg_fit_plot({0.2f, 0.6f}, labels, 2.5f, -2.5f, "R&D", "p1");
    EXPECT_NE(drawn.find("class=\"line\""), std::string::npos);
    EXPECT_NE(drawn.find("&lt;A&gt;"), std::string::npos);
    EXPECT_EQ(drawn.find("<A>"), std::string::npos);
    EXPECT_NE(drawn.find("R&amp;D"), std::string::npos);
    const std::string flat =
        svg_fit_plot({0.5f, 0.5f}, labels, not_a_number, not_a_number, "R", "p2");
    EXPECT_EQ(flat.find("class=\"line\""), std::string::npos);
    EXPECT_EQ(flat.find("class=\"residual\""), std::string::npos);
    EXPECT_NE(flat.find("no line"), std::string::npos);
    // A correlation of 0 maps to white and 1 to the red shown. -2, outside the usual range, still
    // gets a colour.
    EXPECT_EQ(correlation_colour(0.0f), "#ffffff");
    EXPECT_EQ(correlation_colour(1.0f), "#b2182b");
    EXPECT_EQ(correlation_colour(-2.0f), "#2166ac");
}

TEST(ReportHtml, NoCombinationAcceptedAnOrdering) {
    // Every total is "no ordering": the page says so, ranks nothing and draws no fit.
    Results r(2, 4, 2);
    set(r, 1, none, {1, 2}, {3, 4}, {0, 0});
    set(r, 2, none, {3, 2}, {1, 4}, {0, 0});
    // The original has no ordering, fits or rank; its total alone marks it as unaccepted.
    DrawnCombination original;
    original.comb = 1;
    original.total = none;
    original.ref = {1, 2};
    original.test = {3, 4};
    original.corr = {0.5f, 0.5f, 0.1f, 0.1f};
    ReportJob job;
    job.n = 4;
    job.nref = 2;
    job.ncomb = 2;
    // B's name entry carries true, and the page must show the uniform note. The final std::nullopt
    // means no separate best combination is drawn.
    ReportInput input{job,
                      {{"<CD3>", 1, false}, {"B", 2, true}, {"C", 3, false}, {"D", 4, false}},
                      r.tables(),
                      rank_combinations(r.SSQDATA.column(3), 2, 2),
                      total_histogram(r.SSQDATA.column(3), 2, 40),
                      original,
                      std::nullopt};
    const std::string page = report_html(input);
    EXPECT_NE(page.find("No combination accepted an ordering"), std::string::npos);
    EXPECT_NE(page.find("no combination accepted an ordering</text>"), std::string::npos);
    EXPECT_NE(page.find("rank none (no ordering accepted)"), std::string::npos);
    EXPECT_NE(page.find("&lt;CD3&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<CD3>"), std::string::npos);
    // Without a fit there is no fit plot.
    EXPECT_EQ(page.find("<svg class=\"fit\""), std::string::npos);
    EXPECT_NE(page.find("<strong>uniform</strong>"), std::string::npos);
}

TEST(ReportHtml, WorkedExampleIsDrawnWithItsOrderingAndShare) {
    // One reference marker R and test markers A, B, C with correlations 0.75, 0.25 and 0.5: the
    // ordering A, C, B puts them on a line (total 0); the other combination scores 1.5.
    Results r(2, 4, 1);
    set(r, 1, 0.0f, {1}, {2, 3, 4}, {1, 3, 2});
    set(r, 2, 1.5f, {2}, {1, 3, 4}, {1, 2, 3});
    // Ordering {1, 3, 2} puts A in position 1, C in 2 and B in 3. The fit 4 - 4r gives 1, 2 and 3
    // for correlations 0.75, 0.5 and 0.25, so every residual and the total are 0.
    DrawnCombination original;
    original.comb = 1;
    original.rank = 1;
    original.total = 0.0f;
    original.ref = {1};
    original.test = {2, 3, 4};
    original.order = {1, 3, 2};
    original.corr = {0.75f, 0.25f, 0.5f};
    // Intercept, slope, and the fit's residual sum of squares.
    original.fits = {{4.0f, -4.0f, 0.0f}}; // position = 4 - 4 r
    ReportJob job;
    job.n = 4;
    job.nref = 1;
    job.ncomb = 2;
    const ReportInput input{job,
                            {{"R", 1, false}, {"A", 2, false}, {"B", 3, false}, {"C", 4, false}},
                            r.tables(),
                            rank_combinations(r.SSQDATA.column(2), 2, 2),
                            total_histogram(r.SSQDATA.column(2), 2, 40),
                            original,
                            std::nullopt};
    const std::string page = report_html(input);
    EXPECT_NE(page.find("Original combination, the best"), std::string::npos);
    // Share explained is 1 - total / 2. Positions 1, 2, 3 deviate from their mean 2 by -1, 0 and
    // 1, whose squares sum to 2, so total 0 explains 100 %.
    EXPECT_NE(page.find("best total <strong>0.000000</strong> (explains 100.0&nbsp;%"),
              std::string::npos);
    // Test names are joined in ordered position with the page's separator.
    EXPECT_NE(page.find("A \xE2\x80\xBA C \xE2\x80\xBA B"), std::string::npos);
    // The second combination ranks second, listed with names: reference A, its test set and
    // its ordering.
    // Its share explained is 1 - 1.5 / 2 (three positions vary by 2), 75 points below the
    // original's.
    EXPECT_NE(page.find("<td class=\"num\">2</td><td class=\"num\">2</td><td "
                        "class=\"num\">1.500000</td><td class=\"num\">25.0&nbsp;%</td><td "
                        "class=\"num loss\">&minus;75.0 points</td><td>A</td><td>R, B, "
                        "C</td><td>R \xE2\x80\xBA B \xE2\x80\xBA C</td>"),
              std::string::npos);
    // A fit plot is drawn for the accepted original with a fit.
    EXPECT_NE(page.find("<svg class=\"fit\""), std::string::npos);
}

TEST(ReportHtml, LongRankingIsCutWithTheOriginalKept) {
    // Three combinations, only the best place listed: the original (worst) follows a gap row.
    Results r(3, 3, 1);
    set(r, 1, 2.0f, {1}, {2, 3}, {1, 2});
    set(r, 2, 0.5f, {2}, {1, 3}, {1, 2});
    set(r, 3, 1.0f, {3}, {1, 2}, {2, 1});
    DrawnCombination original;
    original.comb = 1;
    original.rank = 3;
    original.total = 2.0f;
    original.ref = {1};
    original.test = {2, 3};
    original.corr = {0.1f, 0.2f};
    ReportJob job;
    job.n = 3;
    job.nref = 1;
    job.ncomb = 3;
    // Keeping 1 lists only combination 2 (0.5). The original, combination 1, ranks 3rd after
    // combination 3 (1.0).
    const ReportInput input{job,
                            {{"A", 1, false}, {"B", 2, false}, {"C", 3, false}},
                            r.tables(),
                            rank_combinations(r.SSQDATA.column(2), 3, 1),
                            total_histogram(r.SSQDATA.column(2), 3, 40),
                            original,
                            std::nullopt};
    const std::string page = report_html(input);
    // The heading counts listed places against all combinations.
    EXPECT_NE(page.find("The best 1 of 3 combinations"), std::string::npos);
    const std::size_t best = page.find("<td class=\"num\">1</td><td class=\"num\">2</td>");
    const std::size_t gap = page.find("<tr class=\"gap\">");
    // The original's row comes after the gap, and its combination cell carries an extra span.
    const std::size_t last = page.find("<td class=\"num\">3</td><td class=\"num\">1 <span");
    ASSERT_NE(best, std::string::npos);
    ASSERT_NE(gap, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(best, gap);
    EXPECT_LT(gap, last);
    // Combination 3, ranked second, is not listed.
    EXPECT_EQ(page.find("<td class=\"num\">2</td><td class=\"num\">3</td>"), std::string::npos);
}

TEST(ReportHtml, SummaryNamesTheExchangesAndTheRankingFoldsAfterTwenty) {
    // 25 combinations of markers A, B (reference) and C, D, E (test); combination c scores
    // 26 - c, so the last is the best: it has C in B's place.
    Results r(25, 5, 2);
    // Totals run from 25 down to 1, so rank r is combination 26 - r. Combination 25 alone swaps B
    // and C between the reference and test sets.
    for (std::int32_t c = 1; c <= 25; ++c)
        set(r, c, static_cast<float>(26 - c),
            c == 25 ? std::vector<std::int32_t>{1, 3} : std::vector<std::int32_t>{1, 2},
            c == 25 ? std::vector<std::int32_t>{2, 4, 5} : std::vector<std::int32_t>{3, 4, 5},
            {1, 2, 3});
    DrawnCombination original;
    original.comb = 1;
    original.rank = 25;
    original.total = 25.0f;
    original.ref = {1, 2};
    original.test = {3, 4, 5};
    original.order = {1, 2, 3};
    original.corr = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // Residual sums per reference slot: 1.5 and 0.5 give shares 1 - 1.5 / 2 = 25 % and 1 - 0.5 / 2
    // = 75 %. The best's 0.5 and 0 give 75 % and 100 %.
    original.fits = {{0, 0, 1.5f}, {0, 0, 0.5f}};
    DrawnCombination best = original;
    best.comb = 25;
    best.rank = 1;
    best.total = 1.0f;
    best.ref = {1, 3};
    best.test = {2, 4, 5};
    best.fits = {{0, 0, 0.5f}, {0, 0, 0.0f}};
    ReportJob job;
    job.n = 5;
    job.nref = 2;
    job.ncomb = 25;
    // Keeping 300 of 25 lists all of them, so only the page's own cut at 20 folds the rest.
    const ReportInput input{
        job,
        {{"A", 1, false}, {"B", 2, false}, {"C", 3, false}, {"D", 4, false}, {"E", 5, false}},
        r.tables(),
        rank_combinations(r.SSQDATA.column(3), 25, 300),
        total_histogram(r.SSQDATA.column(3), 25, 40),
        original,
        best};
    const std::string page = report_html(input);
    // Only C is new in the best's reference set, and it took B's slot, so the summary names that
    // single exchange.
    EXPECT_NE(page.find("<strong>Exchanges:</strong> <strong>C</strong> came in for B (the "
                        "others stay in the reference set).</p>"),
              std::string::npos);
    // Per reference marker: 1 - rss / 2 (three positions vary by 2), the original's beside the
    // best's, slot by slot.
    EXPECT_NE(page.find("<tr><td>A</td><td class=\"num\">25.0&nbsp;%</td><td>A</td><td "
                        "class=\"num\">75.0&nbsp;%</td></tr>"),
              std::string::npos);
    EXPECT_NE(
        page.find("<tr class=\"best\"><td>B</td><td class=\"num\">75.0&nbsp;%</td><td>C</td><td "
                  "class=\"num\">100.0&nbsp;%</td></tr>"),
        std::string::npos);
    // Places 1 to 20 in view, then the original after a gap, then the rest folded away.
    const std::size_t gap = page.find("<tr class=\"gap\">");
    const std::size_t fold = page.find("<details class=\"more\"><summary>Places 21 to 25 of the "
                                       "ranking</summary>");
    ASSERT_NE(gap, std::string::npos);
    ASSERT_NE(fold, std::string::npos);
    // Rank 20 is combination 6 and must come before the gap.
    EXPECT_LT(page.find("<td class=\"num\">20</td><td class=\"num\">6</td>"), gap);
    // Rank 21, combination 5, is inside the folded part.
    EXPECT_GT(page.find("<td class=\"num\">21</td><td class=\"num\">5</td>"), fold);
    EXPECT_LT(gap, fold);
}
