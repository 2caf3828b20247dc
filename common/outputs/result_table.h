// The result rows as a table for statistics programs and spreadsheets: a header line, marker
// names instead of numbers, and the combinations ranked by best total. TAB-separated; "NA" where
// a combination accepted no ordering (read as missing by R's read.delim and by pandas).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/how_sure_figures.h"
#include "outputs/result_lines.h"
#include "outputs/result_ranking.h"

namespace varandel {

// A best total as the result file writes it (six decimals), or "NA" when no ordering was
// accepted.
std::string total_text(float total);

// A name as one TAB-separated cell: in double quotes (inner ones doubled) when it holds a quote,
// a TAB, a carriage return or a line feed, as it is otherwise.
std::string table_cell(std::string_view name);

// The header line: rank, combination, best_total, reference_1..nref, test_1..ntest,
// position_1..ntest (the test marker placed at each position of the best ordering) and
// rss_1..nref (the residual sum of squares of the fit for reference_j). With `how_sure`, also
// share_first, rank_median, rank_low, rank_high, total_low, total_high (resamples) and p, q
// (permutations), NA where a figure does not exist (how_sure_figures.h).
std::string result_table_header(std::int32_t n, std::int32_t nref,
                                const HowSureFigures* how_sure = nullptr);

// The table's rows in pieces, so a writer can stream a table of any size. The rows are taken in
// ranked order, that is at random: read from the column-major result tables every entry would be
// a cache miss of its own, so the tables are copied row by row first.
class ResultTableText {
  public:
    ResultTableText(const ResultTables& tables, std::int32_t n, std::int32_t nref,
                    const std::vector<std::string>& names, const Ranking& ranking,
                    const HowSureFigures* how_sure = nullptr);
    std::size_t rows() const { return ranking_.order.size(); }
    // The most bytes one row can take.
    std::size_t row_bytes() const;
    // Appends the lines of places from .. to - 1 of the ranking, each ended by a line feed.
    void append_rows(std::size_t from, std::size_t to, std::string& text) const;

  private:
    std::int32_t n_, nref_;
    const Ranking& ranking_;
    std::vector<std::string> cells_; // names[k - 1] as a cell
    std::vector<float> ssq_;
    std::vector<std::int32_t> ref_, test_, order_;
    const HowSureFigures* how_sure_;
    std::vector<std::int32_t> tracked_at_; // per combination: index into how_sure_->tracked, or -1
};

// The whole table: the header line and one line per entry of `ranking`, in its order, each
// ended by a line feed; names[k - 1] names marker k.
std::string result_table_text(const ResultTables& tables, std::int32_t n, std::int32_t nref,
                              const std::vector<std::string>& names, const Ranking& ranking);

} // namespace varandel
