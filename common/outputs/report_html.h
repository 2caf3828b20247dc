// The job report: one self-contained HTML page (no scripts, no external files) that says what
// was run, ranks the combinations with their markers' names, and draws the correlations and fits
// of the best and the original combination.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/how_sure_figures.h"
#include "outputs/result_lines.h"
#include "outputs/result_ranking.h"
#include "outputs/total_histogram.h"

namespace varandel {

// What was run, as the page states it.
struct ReportJob {
    std::string infile, mapfile, resultfile, logfile;
    std::int32_t rows = 0, columns = 0, factors = 0, lines = 0;
    std::int32_t n = 0, nref = 0, z = 0;
    std::int32_t maxc = 0;  // 2147483647 stands for all
    std::int64_t count = 0; // combinations there are
    std::int32_t ncomb = 0; // combinations evaluated
    std::int32_t processors = 0, threads = 0;
    std::int32_t seed = 0;
    bool seed_given = false; // --seed, else from the clock
    std::string engine;      // the order search, as it should be shown
    std::string started;     // date and time stamp of the start
    double seconds = 0;      // from the start of the job until the page is written
    std::string version;
};

struct ReportMarker {
    std::string name;        // full name
    std::int32_t column = 0; // value column of the data file
    bool uniform = false;    // the same value in every data line
};

// One fitted line of a drawn combination: position = intercept + slope * correlation.
struct ReportFit {
    float intercept = 0.0f;
    float slope = 0.0f;
    float rss = 0.0f; // residual sum of squares
};

// A combination drawn in full.
struct DrawnCombination {
    std::int32_t comb = 0;           // combination number
    std::int32_t rank = 0;           // 0: no ordering accepted
    float total = 0.0f;              // best total
    std::vector<std::int32_t> ref;   // reference marker numbers
    std::vector<std::int32_t> test;  // test marker numbers
    std::vector<std::int32_t> order; // entry w: 1-based index into `test` of the marker at
                                     // position w; empty when no ordering was accepted
    std::vector<float> corr;         // ntest x nref, test index fastest, in `test` order
    std::vector<ReportFit> fits;     // per reference marker, for `order`; empty without one
};

struct ReportInput {
    ReportJob job;
    std::vector<ReportMarker> markers; // markers 1..n
    ResultTables tables;
    Ranking ranking; // the listed places (all, or the best few hundred)
    TotalHistogram histogram;
    DrawnCombination original;                // combination 1
    std::optional<DrawnCombination> best;     // rank 1, when it is not the original; absent when
                                              // no combination accepted an ordering
    const HowSureFigures* how_sure = nullptr; // the resampling's figures, when the job has them
};

// Places the page lists when a job has more combinations.
inline constexpr std::int32_t report_ranking_rows = 300;
// Places of the ranking in view; the others fold away.
inline constexpr std::int32_t report_ranking_shown = 20;

// The whole page.
std::string report_html(const ReportInput& input);

} // namespace varandel
