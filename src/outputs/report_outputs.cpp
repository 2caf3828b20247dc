/*
 * Writes the optional table file and HTML report after the evaluation. write_report_outputs ranks
 * the combinations by their totals, writes the table in pieces, narrows the message about
 * unwritten outputs to the report, then builds the report's input: the job's facts, its markers, a
 * histogram of totals, combination 1 drawn in full and, when it is not the best accepted one, the
 * best one too. Both files go through SafeFileWriter, and any failure stops the run with
 * exit_input_error; check_report_outputs runs the writer's checks before the evaluation.
 */
#include "outputs/report_outputs.h"

#include <algorithm>
#include <string>

#include "console/run_stop.h"
#include "correlation/computedistance.h"
#include "io/marker_names.h"
#include "log/log_lines.h"
#include "long_jobs/interrupt.h"
#include "order_search/best_order.h"
#include "order_search/linfit.h"
#include "outputs/report_html.h"
#include "outputs/result_ranking.h"
#include "outputs/result_table.h"
#include "outputs/safe_file_writer.h"
#include "outputs/total_histogram.h"

namespace varandel {

namespace {

constexpr std::int32_t histogram_bins = 40;

std::string engine_text(Engine engine, std::int32_t nref, std::int32_t ntest) {
    const auto described = [](Engine e) -> std::string {
        switch (e) {
        case Engine::reference:
            return "the literal search";
        case Engine::enumerate:
            return "enumeration";
        case Engine::bnb:
            return "branch and bound";
        case Engine::directions:
            return "search over sorting directions";
        case Engine::automatic:
            break;
        }
        return "automatic";
    };
    if (engine != Engine::automatic)
        return std::string(engine_name(engine)) + " (" + described(engine) + ")";
    // For auto the text names the engine best_order_automatic_choice picks for these counts, e.g.
    // "auto (branch and bound for 12 test markers)" when that choice is bnb.
    return "auto (" + described(best_order_automatic_choice(nref, ntest)) + " for " +
           std::to_string(ntest) + " test markers)";
}

// Combination c in full: its correlations recomputed exactly as the evaluation computed them
// (the random stand-ins are keyed by the seed, the combination and the pair) and the fits of
// its best ordering.
DrawnCombination drawn_combination(const FinishedJob& job, std::int32_t n, std::int32_t nref,
                                   std::int32_t c, std::int32_t rank) {
    const ResultTables& t = job.tables;
    const std::int32_t ntest = n - nref;
    DrawnCombination d;
    d.comb = c;
    d.rank = rank;
    // The total sits in column nref + 1 of SSQDATA, after the nref per-reference sums.
    d.total = t.SSQDATA(c, nref + 1);
    for (std::int32_t j = 1; j <= nref; ++j) d.ref.push_back(t.CREF(c, j));
    for (std::int32_t w = 1; w <= ntest; ++w) d.test.push_back(t.CTEST(c, w));
    d.corr.resize(static_cast<std::size_t>(ntest) * static_cast<std::size_t>(nref));
    // RAWDATA holds the data lines the job used (without those --missing skip left out).
    computedistance(job.RAWDATA.data(), d.ref.data(), d.test.data(), n, nref, job.RAWDATA.rows(),
                    d.corr.data(), job.key, c);
    // Without an accepted ordering only the correlations are drawn; there is no order to fit.
    if (!ordering_accepted(d.total)) return d;
    for (std::int32_t w = 1; w <= ntest; ++w) d.order.push_back(t.ORDERDATA(c, w));
    std::vector<float> x(static_cast<std::size_t>(ntest)), y(x.size());
    for (std::int32_t j = 0; j < nref; ++j) {
        for (std::size_t w = 0; w < x.size(); ++w) {
            // corr holds ntest values per reference; x is the correlation of the test marker
            // placed w-th and y its place 1..ntest. E.g. with ntest 4, j 1 and order {3, ...}:
            // x[0] = corr[1 * 4 + 2].
            x[w] = d.corr[static_cast<std::size_t>(j) * x.size() +
                          static_cast<std::size_t>(d.order[w] - 1)];
            y[w] = static_cast<float>(w + 1);
        }
        // One fitted line per reference marker, in reference order.
        const LineFit fit = linfit_line(x.data(), y.data(), ntest);
        d.fits.push_back({fit.a, fit.b, fit.ssq});
    }
    return d;
}

// `reason`: the writer's error_text(), which names the directory where it is at fault.
[[noreturn]] void stop_writing(const std::string& path, std::string_view role,
                               const std::string& reason) {
    throw RunStop(exit_input_error,
                  "varandel: cannot write " + std::string(role) + " '" + path + "': " + reason);
}

// Writes the file `path` through the safe writer; `write` hands it the text piece by piece.
template <class Pieces>
void write_output(const std::string& path, std::string_view role, const Pieces& write) {
    SafeFileWriter out(path, &interrupt_temporaries());
    // Errors are checked when the writer opens and when it commits.
    if (out.error() != 0) stop_writing(path, role, out.error_text());
    write(out);
    if (out.commit() != 0) stop_writing(path, role, out.error_text());
}

void write_table(const std::string& path, const FinishedJob& job, std::int32_t nref,
                 const Ranking& ranking) {
    const ResultTableText table(job.tables, job.mapping.n, nref, job.names, ranking, job.how_sure);
    // Pieces of a few megabytes however many combinations the job has and however long the
    // marker names are: one row at least.
    const std::size_t rows_per_piece =
        std::max<std::size_t>(1, table_piece_bytes / table.row_bytes());
    write_output(path, "table file", [&](SafeFileWriter& out) {
        std::string text = result_table_header(job.mapping.n, nref, job.how_sure) + '\n';
        text.reserve(rows_per_piece * table.row_bytes());
        // Pieces stop once the writer reports an error.
        for (std::size_t from = 0; from < table.rows() && out.error() == 0;
             from += rows_per_piece) {
            table.append_rows(from, from + rows_per_piece, text);
            out.write(text);
            text.clear();
        }
        // The header goes out with the first piece; this last write sends what is left, which is
        // the header alone when the table has no rows.
        out.write(text);
    });
}

ReportJob report_job(const JobSettings& s, const FinishedJob& job) {
    ReportJob r;
    r.infile = s.infile;
    r.mapfile = s.mapfile;
    r.resultfile = s.resultfile;
    r.logfile = s.logfile;
    r.rows = job.mapping.rows;
    r.columns = job.mapping.columns;
    r.factors = job.mapping.factors;
    r.lines = job.RAWDATA.rows();
    r.n = job.mapping.n;
    r.nref = s.nref;
    r.z = s.z;
    r.maxc = s.maxc;
    r.count = job.count;
    r.ncomb = job.tables.SSQDATA.rows();
    r.processors = job.processors;
    r.threads = s.threads;
    r.seed = job.seed;
    r.seed_given = s.seed.has_value();
    r.engine = engine_text(s.engine, s.nref, r.n - s.nref);
    r.started = date_time_stamp(job.start);
    r.seconds = elapsed_seconds(job.start, local_time_now());
    r.version = VARANDEL_VERSION;
    return r;
}

} // namespace

void check_report_outputs(const JobSettings& s) {
    std::string reason;
    // Only checks that the paths can be written later; the failure reason comes back in `reason`.
    if (!s.table.empty() && SafeFileWriter::check(s.table, &reason, &interrupt_temporaries()) != 0)
        stop_writing(s.table, "table file", reason);
    if (!s.report.empty() &&
        SafeFileWriter::check(s.report, &reason, &interrupt_temporaries()) != 0)
        stop_writing(s.report, "report file", reason);
}

std::vector<std::string> report_marker_names(const JobSettings& s, std::string_view data,
                                             const DataMapping& mapping) {
    // Marker names are read only when a report or table asks for them.
    if (s.report.empty() && s.table.empty()) return {};
    return marker_names(data, mapping);
}

std::string unwritten_outputs_text(const std::string& table, const std::string& report) {
    std::string text;
    if (!table.empty()) text = "the table file '" + table + "'";
    // E.g. both set gives "the table file 'a' and the report file 'b' are not written", one gives
    // "... is not written", neither gives an empty string.
    if (!report.empty())
        text += (text.empty() ? "" : " and ") + std::string("the report file '") + report + "'";
    if (text.empty()) return text;
    return text + (!table.empty() && !report.empty() ? " are" : " is") + " not written";
}

void write_report_outputs(const JobSettings& s, const FinishedJob& job) {
    if (s.report.empty() && s.table.empty()) return;
    const std::int32_t n = job.mapping.n;
    const std::int32_t ncomb = job.tables.SSQDATA.rows();
    const float* totals = job.tables.SSQDATA.column(s.nref + 1);

    // A table lists every combination, so the ranking covers all ncomb; a report alone needs only
    // report_ranking_rows.
    Ranking ranking =
        rank_combinations(totals, ncomb, s.table.empty() ? report_ranking_rows : ncomb);
    if (!s.table.empty()) write_table(s.table, job, s.nref, ranking);
    // Once the table is written only the report can be missing; with no report this clears the
    // message.
    set_outputs_missing(unwritten_outputs_text("", s.report));
    if (s.report.empty()) return;

    // A ranking made for the table is cut to the rows the report lists.
    const auto listed = static_cast<std::size_t>(std::min(ncomb, report_ranking_rows));
    ranking.order.resize(listed);
    ranking.rank.resize(listed);
    std::vector<ReportMarker> markers;
    // One ReportMarker per marker, pairing its name, mapping and uniform flag.
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        markers.push_back({job.names[k], job.mapping.MAPPING[k], job.uniform[k]});
    ReportInput input{report_job(s, job),
                      std::move(markers),
                      job.tables,
                      std::move(ranking),
                      total_histogram(totals, ncomb, histogram_bins),
                      drawn_combination(job, n, s.nref, 1, combination_rank(totals, ncomb, 1)),
                      std::nullopt,
                      job.how_sure};
    // When any ordering was accepted and the top-ranked combination is not combination 1, it is
    // drawn too, as rank 1; otherwise best stays empty.
    if (input.ranking.accepted > 0 && input.ranking.order.front() != 1)
        input.best = drawn_combination(job, n, s.nref, input.ranking.order.front(), 1);
    const std::string page = report_html(input);
    write_output(s.report, "report file", [&page](SafeFileWriter& out) { out.write(page); });
}

} // namespace varandel
