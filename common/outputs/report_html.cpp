/*
 * Builds the run's self-contained HTML report from a ReportInput. A private Page class holds a
 * reference to that input, which must outlive it, and appends every section to one string buffer
 * in the order render() fixes. The order is page head, summary, the optional "How sure" section,
 * reading guide, job facts, marker table, ranking, histogram, then the best and original
 * combinations in detail. Small formatting helpers (fixed decimals, comma-grouped counts, run
 * time, share explained) are shared by all sections. SVG figures and the "How sure" section come
 * from the included modules, and report_html is the single entry point.
 */
#include "outputs/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "outputs/report_how_sure.h"
#include "outputs/report_svg.h"
#include "outputs/result_table.h"
#include "text/html_escape.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// The random stand-in for a correlation with a zero covariance lies within this bound.
constexpr float random_bound = 5.0000001e-8f;

// Formats v with `decimals` digits after the point through printf's "%.*f", for example fixed(0.5,
// 2) gives "0.50"; snprintf cuts text that would not fit the 48-byte buffer instead of writing
// past it.
std::string fixed(double v, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Works on the digits of the magnitude and puts the sign back in front afterwards, so the commas
// only ever go between digits.
std::string count_text(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits still to come, including i, are a multiple
        // of three: "1234567" has 7 digits, so commas land before i = 1 (6 left) and i = 4 (3
        // left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (v < 0 ? "-" : "") + out;
}

// Whole hours and minutes come from the truncated seconds, while the seconds part keeps its
// fraction with three decimals.
std::string run_time_text(double seconds) {
    const auto whole = static_cast<std::int64_t>(seconds);
    const std::int64_t h = whole / 3600, m = whole % 3600 / 60;
    // whole - whole % 60 is the time in full minutes, so subtracting it leaves the seconds within
    // the current minute: 3725.5 s gives h = 1, m = 2 and 3725.5 - 3720 = "5.500 s", printed as "1
    // h 2 min 5.500 s". With hours present a zero minute count is still printed as "0 min".
    const std::string s = fixed(seconds - static_cast<double>(whole - whole % 60), 3) + " s";
    if (h > 0) return std::to_string(h) + " h " + std::to_string(m) + " min " + s;
    if (m > 0) return std::to_string(m) + " min " + s;
    return s;
}

// The share of the positions' variation that fits with `rss` explain, as a percentage: the
// positions 1..ntest vary by ntest (ntest^2 - 1) / 12 around their mean, per reference marker.
std::string explained(double rss, std::int32_t fits, std::int32_t ntest) {
    // Example: ntest = 5 and one fit give 1 * 5 * 24 / 12 = 10, so an rss of 2 explains 100 * (1 -
    // 2/10) = 80.0 %.
    const double spread =
        static_cast<double>(fits) * ntest * (static_cast<double>(ntest) * ntest - 1) / 12;
    // With ntest of 0 or 1, or no fits, the spread is not positive, and a non-finite rss has no
    // meaningful share; both give an empty cell rather than a division by zero or "nan %". The
    // negated comparison also catches a NaN spread.
    if (!(spread > 0) || !std::isfinite(rss)) return "";
    return fixed(100 * (1 - rss / spread), 1) + "&nbsp;%";
}

// Inserted verbatim into the head's style element. The class names here (original, best, gap,
// heat, r dark, rss, gain, loss, more, keep, shares) are the ones the markup below writes, and the
// svg rules style the figures from report_svg. In print the folded ranking is hidden and figures
// and tables are kept unbroken.
const char page_style[] = R"(
:root { color-scheme: light; }
body { font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
       color: #1a1a1a; background: #fff; margin: 0 auto; max-width: 1120px; padding: 1.5em; }
h1 { font-size: 1.6em; margin: 0 0 .2em; }
h2 { font-size: 1.25em; margin: 1.6em 0 .5em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1.05em; margin: 1.2em 0 .4em; }
.sub { color: #555; margin: 0 0 1em; }
.summary { background: #f4f6f8; border-left: 4px solid #b2182b; padding: .6em 1em; }
.summary p { margin: .3em 0; }
table { border-collapse: collapse; margin: .4em 0 1em; }
th, td { border: 1px solid #d0d0d0; padding: .2em .5em; text-align: left; vertical-align: top; }
th { background: #eef0f2; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
table.facts th { font-weight: normal; color: #444; }
tr.original td { background: #e6f0fa; }
tr.best td { background: #fbeaea; }
tr.gap td { text-align: center; color: #666; font-style: italic; }
.tag { font-size: .8em; color: #555; }
.none { color: #888; font-style: italic; }
table.heat td.r { text-align: center; min-width: 4.2em; font-variant-numeric: tabular-nums; }
table.heat td.r.dark { color: #fff; }
table.heat tr.rss td { border-top: 2px solid #888; }
.legend span { display: inline-block; width: 2.6em; text-align: center; border: 1px solid #ccc; }
.plots { display: flex; flex-wrap: wrap; gap: .5em 1.2em; }
figure { margin: 0 0 .6em; break-inside: avoid; }
figcaption { font-size: .9em; color: #333; }
svg { font: 11px system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
svg .frame { fill: none; stroke: #999; }
svg .zero { stroke: #aaa; }
svg .grid { stroke: #eee; }
svg .tick { stroke: #999; }
svg .line { stroke: #1a1a1a; stroke-width: 1.5; }
svg .residual { stroke: #d6604d; stroke-width: 1.5; }
svg .point { fill: #2166ac; }
svg .bar { fill: #6b8fb3; }
svg .mark { stroke-width: 2.5; }
svg .mark.best { stroke: #b2182b; }
svg .mark.original { stroke: #2166ac; stroke-dasharray: 4 3; }
svg text.best { fill: #b2182b; }
svg text.original { fill: #2166ac; }
.read li { margin: .25em 0; }
table.shares { margin: .5em 0 .3em; background: #fff; }
td.gain { color: #1a6b2a; }
td.loss { color: #b2182b; }
details.more summary { cursor: pointer; color: #2166ac; margin: .3em 0; }
footer { margin-top: 2em; color: #777; font-size: .85em; }
@media print {
  body { max-width: none; padding: 0; font-size: 10.5pt; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h2, h3 { break-after: avoid; }
  table, figure, .summary, .keep { break-inside: avoid; }
  details.more { display: none; }
  table.ranking { break-inside: auto; }
  table.ranking tr { break-inside: avoid; }
  @page { margin: 14mm; }
}
)";

// Renders one page. Every method appends to out_ and reads only from in_, so sections depend on
// each other only through the order render() calls them in.
class Page {
  public:
    explicit Page(const ReportInput& in) : in_(in) {}

    // Meant to be called once per Page: out_ is moved out at the end and is left in an unspecified
    // state.
    std::string render() {
        head();
        summary();
        // The "How sure" section is written only when bootstrap and permutation figures were
        // supplied.
        if (in_.how_sure != nullptr) how_sure();
        how_to_read();
        job();
        markers();
        ranking();
        histogram();
        // A separate best combination is drawn first and the original after it. Without one, only
        // the original is drawn, and it is titled as the best whenever at least one combination
        // accepted an ordering.
        if (in_.best) {
            drawn(*in_.best, "Best combination", "best");
            drawn(in_.original, "Original combination", "original");
        } else {
            drawn(in_.original,
                  in_.ranking.accepted > 0 ? "Original combination, the best"
                                           : "Original combination",
                  "original");
        }
        // The version string is escaped like every other value taken from the input.
        out_ += "<footer>Written by varandel " + html_escape(in_.job.version) +
                ". The result file, the log and this page describe the same run.</footer>\n";
        out_ += "</body>\n</html>\n";
        return std::move(out_);
    }

  private:
    // Marker numbers are 1-based, so marker k's entry sits at index k - 1; the index is not
    // range-checked.
    const std::string& name(std::int32_t marker) const {
        return in_.markers[static_cast<std::size_t>(marker - 1)].name;
    }
    // Names are escaped, but `between` is inserted raw, so callers may pass HTML entities or
    // multi-byte separators.
    std::string names(const std::vector<std::int32_t>& markers, const char* between) const {
        std::string text;
        for (std::size_t k = 0; k < markers.size(); ++k)
            text += (k ? between : "") + html_escape(name(markers[k]));
        return text;
    }
    // The test markers of combination c in its best ordering, as marker numbers.
    std::vector<std::int32_t> ordered(std::int32_t c) const {
        std::vector<std::int32_t> markers;
        for (std::int32_t w = 1; w <= in_.job.n - in_.job.nref; ++w)
            markers.push_back(in_.tables.CTEST(c, in_.tables.ORDERDATA(c, w)));
        return markers;
    }
    // Reads row c of a 1-based table across all of its columns, for example the reference or test
    // set of combination c.
    std::vector<std::int32_t> row(const Table<std::int32_t>& table, std::int32_t c) const {
        std::vector<std::int32_t> markers;
        for (std::int32_t j = 1; j <= table.cols(); ++j) markers.push_back(table(c, j));
        return markers;
    }
    // Column nref + 1 of SSQDATA is read as combination c's best total, the sum over its reference
    // markers.
    float total(std::int32_t c) const { return in_.tables.SSQDATA(c, in_.job.nref + 1); }
    // A rank of zero or below marks a combination that accepted no ordering.
    std::string rank_of(std::int32_t rank) const {
        return rank > 0 ? std::to_string(rank) + " of " + count_text(in_.job.ncomb)
                        : "none (no ordering accepted)";
    }
    // One fit per reference marker, so the reference set size is the fit count and the test set
    // size is ntest.
    std::string share(const DrawnCombination& d) const {
        return explained(d.total, static_cast<std::int32_t>(d.ref.size()),
                         static_cast<std::int32_t>(d.test.size()));
    }
    // d.order holds 1-based indices into d.test in position order; they are mapped to marker
    // numbers and joined with the same separator the ranking rows use.
    std::string ordering_text(const DrawnCombination& d) const {
        std::vector<std::int32_t> markers;
        for (std::int32_t w : d.order) markers.push_back(d.test[static_cast<std::size_t>(w - 1)]);
        return names(markers, " \xE2\x80\xBA ");
    }

    // The input file name goes through html_escape in both title and subtitle, while page_style is
    // a fixed literal and goes in unescaped.
    void head() {
        const ReportJob& j = in_.job;
        out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>varandel report: " +
                html_escape(j.infile) + "</title>\n<style>" + page_style +
                "</style>\n</head>\n<body>\n";
        out_ += "<h1>varandel report</h1>\n<p class=\"sub\">" + html_escape(j.infile) + " with " +
                html_escape(j.mapfile) + ", started " + html_escape(j.started) + ", " +
                count_text(j.ncomb) + " combinations, run time " +
                html_escape(run_time_text(j.seconds)) + "</p>\n";
    }

    // Chooses between two texts: a notice when no combination accepted an ordering, otherwise the
    // best and original combinations with totals, shares and ranks. The count of combinations
    // without an ordering is added in either case.
    void summary() {
        const DrawnCombination& o = in_.original;
        out_ += "<section class=\"summary\" id=\"summary\">\n";
        if (in_.ranking.accepted == 0) {
            out_ += "<p><strong>No combination accepted an ordering:</strong> every ordering's "
                    "straight-line fit degenerated, so no combination has a score. See "
                    "&ldquo;How to read this page&rdquo;.</p>\n";
        } else {
            // Without a separate best combination the original stands in as the best.
            const DrawnCombination& b = in_.best ? *in_.best : o;
            out_ += "<p><strong>Best combination:</strong> number " + std::to_string(b.comb) +
                    ", best total <strong>" + total_text(b.total) + "</strong> (explains " +
                    share(b) + " of the positions' variation), reference set " +
                    names(b.ref, ", ") + ".</p>\n";
            out_ += "<p><strong>Its best ordering:</strong> " + ordering_text(b) + ".</p>\n";
            // An original that accepted no ordering shows "none" instead of a total, since its
            // total has no score to report.
            out_ += "<p><strong>Original combination</strong> (reference set " +
                    names(o.ref, ", ") + "): best total " +
                    (o.rank > 0 ? total_text(o.total) + " (explains " + share(o) + ")"
                                : std::string("none")) +
                    ", rank " + rank_of(o.rank) + ".</p>\n";
            // Exchanges and per-marker shares compare two different reference sets, so they appear
            // only when a separate best exists.
            if (in_.best) {
                exchanges(*in_.best);
                reference_shares(*in_.best);
            }
        }
        // Such combinations are counted so the reader knows how many sit at the bottom of the
        // ranking without a score.
        if (in_.ranking.accepted < in_.job.ncomb)
            out_ += "<p>" + count_text(in_.job.ncomb - in_.ranking.accepted) + " of " +
                    count_text(in_.job.ncomb) +
                    " combinations accepted no ordering; they are ranked last.</p>\n";
        out_ += "</section>\n";
    }

    // Which reference markers the best combination exchanged, slot by slot.
    void exchanges(const DrawnCombination& b) {
        const DrawnCombination& o = in_.original;
        std::string swaps;
        bool kept = false;
        for (std::size_t j = 0; j < b.ref.size() && j < o.ref.size(); ++j) {
            // Set before the continue so that any slot holding the same marker in both sets
            // switches on the closing note about the others staying.
            kept = kept || b.ref[j] == o.ref[j];
            if (b.ref[j] == o.ref[j]) continue;
            swaps += std::string(swaps.empty() ? "" : "; ") + "<strong>" +
                     html_escape(name(b.ref[j])) + "</strong> came in for " +
                     html_escape(name(o.ref[j]));
        }
        out_ += "<p><strong>Exchanges:</strong> " + swaps +
                (kept ? " (the others stay in the reference set)" : "") + ".</p>\n";
    }

    // Each reference marker's share explained, the original and the best combination side by
    // side, slot by slot: where the gain comes from.
    void reference_shares(const DrawnCombination& b) {
        const DrawnCombination& o = in_.original;
        const auto ntest = static_cast<std::int32_t>(b.test.size());
        const auto cell = [&](const DrawnCombination& d, std::size_t j) {
            // A slot without a fit, such as a missing original slot or a combination without an
            // ordering, gets two empty cells so the columns stay aligned.
            if (j >= d.fits.size()) return std::string("<td></td><td></td>");
            return "<td>" + html_escape(name(d.ref[j])) + "</td><td class=\"num\">" +
                   explained(d.fits[j].rss, 1, ntest) + "</td>";
        };
        out_ += "<table class=\"shares\">\n<thead><tr><th>original reference "
                "marker</th><th class=\"num\">share explained</th><th>best combination's "
                "marker</th><th class=\"num\">share explained</th></tr></thead>\n<tbody>\n";
        for (std::size_t j = 0; j < b.ref.size(); ++j) {
            // Rows whose marker changed, or that have no original slot, get the "best" highlight.
            const bool changed = j >= o.ref.size() || b.ref[j] != o.ref[j];
            out_ += std::string(changed ? "<tr class=\"best\">" : "<tr>") + cell(o, j) +
                    cell(b, j) + "</tr>\n";
        }
        out_ += "</tbody>\n</table>\n";
    }

    // report_how_sure looks names up by marker number minus one and takes the ranking's
    // combination order, best first.
    void how_sure() {
        std::vector<std::string> full_names;
        for (const ReportMarker& m : in_.markers) full_names.push_back(m.name);
        out_ +=
            report_how_sure(*in_.how_sure, in_.tables, in_.job.nref, in_.ranking.order, full_names);
    }

    // Static text written unescaped, so any edit must stay valid HTML. The share formula it states
    // is the one explained() computes.
    void how_to_read() {
        out_ += R"(<section class="read" id="how-to-read">
<h2>How to read this page</h2>
<ul>
<li>A <strong>combination</strong> is a reference set of markers; the other markers form its
test set. Combination 1 is the original reference set of the mapping file; the others exchange
up to z of its markers for test markers.</li>
<li>For every ordering of the test markers the program fits, for each reference marker, a
straight line that predicts a test marker's <strong>position</strong> in the ordering from its
correlation with that reference marker. The residual sums of squares (rss) of these fits, added
over the reference markers, are the ordering's <strong>total</strong>.</li>
<li>The <strong>best ordering</strong> of a combination is the one with the smallest total, and
that total is its <strong>best total</strong>: the smaller it is, the more steadily the test
markers' correlations with every reference marker rise or fall along the ordering. The page also
gives the share of the positions' variation that the fits explain, 1 &minus; best total /
(nref &middot; ntest (ntest&sup2; &minus; 1) / 12): 100&nbsp;% means every reference marker's
correlations lie exactly on a straight line along the ordering. An ordering and its reverse
score the same; one of the two is shown.</li>
<li>The <strong>ranking</strong> sorts the combinations by best total, smallest first; equal
totals share a rank (ranks follow the exact totals, so totals that print alike may still
differ in later digits). The original combination's rank tells how its reference set compares
with the alternatives, and so does each combination's <strong>difference from the
original</strong>: its share explained less the original's, in percentage points. The first 20
places are shown; the others open below them.</li>
<li>The <strong>heat maps</strong> show the correlations of the test markers (rows, in the best
ordering) with the reference markers (columns): red positive, blue negative. In a good
combination each column changes smoothly from top to bottom.</li>
<li>The <strong>small plots</strong> show one reference marker each: a dot per test marker at its
position and correlation, the fitted straight line, and the residuals in red; their squares add
up to the rss below the plot.</li>
<li><strong>~0</strong> marks a correlation that cannot be computed (a marker with the same
value in every data line): a random value near zero stands in for it. <strong>No
ordering</strong> means every ordering's fit degenerated (for example a reference marker with
the same correlation to every test marker); the result file shows asterisks for it.</li>
</ul>
</section>
)";
    }

    // Only the label is escaped. The value is inserted as is, so callers escape file names
    // themselves and may add markup such as the run-time tag.
    void fact(const std::string& label, const std::string& value) {
        out_ += "<tr><th>" + html_escape(label) + "</th><td>" + value + "</td></tr>\n";
    }

    void job() {
        const ReportJob& j = in_.job;
        out_ += "<section id=\"job\">\n<h2>The job</h2>\n<table class=\"facts\">\n";
        fact("data file", html_escape(j.infile));
        fact("mapping file", html_escape(j.mapfile));
        fact("result file", html_escape(j.resultfile));
        fact("log file", html_escape(j.logfile));
        // A file with more lines than data lines used is described as having a header line.
        fact("data lines used",
             count_text(j.lines) + " (the file has " + count_text(j.rows) + " lines" +
                 (j.rows > j.lines ? ", a header line included" : std::string()) + "; " +
                 count_text(j.columns) + " columns, " + count_text(j.factors) + " value columns)");
        fact("markers (n)", std::to_string(j.n));
        fact("reference set (nref)", std::to_string(j.nref));
        fact("test set", std::to_string(j.n - j.nref));
        fact("most exchanged (z)", std::to_string(j.z));
        // A maxc at the largest int32 value is shown as "all" rather than as a number.
        fact("combinations",
             count_text(j.ncomb) + " evaluated of " + count_text(j.count) +
                 (j.maxc == 2147483647 ? " (maxc: all)" : " (maxc " + count_text(j.maxc) + ")"));
        fact("order search", html_escape(j.engine));
        fact("seed", std::to_string(j.seed) +
                         (j.seed_given ? " (given with --seed)" : " (from the clock)"));
        fact("threads",
             std::to_string(j.threads) + " on " + std::to_string(j.processors) + " processors");
        fact("started", html_escape(j.started));
        fact("run time",
             html_escape(run_time_text(j.seconds)) +
                 " <span class=\"tag\">(from the start until this page was written)</span>");
        out_ += "</table>\n</section>\n";
    }

    // The first nref markers held the reference role originally. The extra column, filled from
    // in_best, appears only when a separate best combination exists.
    void markers() {
        const std::int32_t nref = in_.job.nref;
        std::vector<char> in_best(in_.markers.size(), 0);
        if (in_.best)
            for (std::int32_t m : in_.best->ref) in_best[static_cast<std::size_t>(m - 1)] = 1;
        out_ += "<section id=\"markers\">\n<h2>Markers</h2>\n<table>\n<thead><tr><th "
                "class=\"num\">#</th><th>name</th><th class=\"num\">data column</th><th>original "
                "role</th>" +
                std::string(in_.best ? "<th>in the best combination</th>" : "") +
                "<th>values</th></tr></thead>\n<tbody>\n";
        for (std::size_t k = 0; k < in_.markers.size(); ++k) {
            const ReportMarker& m = in_.markers[k];
            // The index k is compared as int32 against nref, matching the 1-based marker k + 1.
            const bool reference = static_cast<std::int32_t>(k) < nref;
            out_ += "<tr><td class=\"num\">" + std::to_string(k + 1) + "</td><td>" +
                    html_escape(m.name) + "</td><td class=\"num\">" + std::to_string(m.column) +
                    "</td><td>" + (reference ? "reference" : "test") + "</td>";
            if (in_.best)
                out_ += std::string("<td>") + (in_best[k] ? "reference" : "test") + "</td>";
            out_ += m.uniform ? "<td><strong>uniform</strong>: the same value in every line; its "
                                "correlations are random values near zero</td>"
                              : "<td>varied</td>";
            out_ += "</tr>\n";
        }
        out_ += "</tbody>\n</table>\n</section>\n";
    }

    // The share explained of combination c, and its difference from the original's in
    // percentage points (empty without an ordering).
    std::string ranking_shares(std::int32_t c, bool accepted) const {
        const std::int32_t nref = in_.job.nref, ntest = in_.job.n - in_.job.nref;
        if (!accepted) return "<td></td><td></td>";
        const double spread =
            static_cast<double>(nref) * ntest * (static_cast<double>(ntest) * ntest - 1) / 12;
        std::string difference;
        const char* cls = "";
        // With no ordering for the original, or no spread, the difference cell stays empty.
        if (in_.original.rank > 0 && spread > 0) {
            const double points = 100 * (static_cast<double>(total(1)) - total(c)) / spread;
            const std::string text = fixed(std::fabs(points), 1);
            // Differences that round to 0.0 get no sign and no colour, so a tiny negative value
            // never shows as "−0.0".
            const bool zero = text == "0.0";
            difference = (zero ? "" : points > 0 ? "+" : "&minus;") + text + " points";
            cls = zero ? "" : points > 0 ? " gain" : " loss";
        }
        return "<td class=\"num\">" + explained(total(c), nref, ntest) + "</td><td class=\"num" +
               cls + "\">" + (c == 1 ? std::string("&ndash;") : difference) + "</td>";
    }

    void ranking_row(std::int32_t c, std::int32_t rank) {
        const bool accepted = rank > 0;
        // Combination 1 keeps the "original" highlight even when it ranks first.
        const char* cls = c == 1 ? " class=\"original\"" : rank == 1 ? " class=\"best\"" : "";
        // Writes eight cells, matching ranking_head's columns and the gap row's colspan. A
        // combination without an ordering shows dashes and "none accepted" in place of rank, total
        // and ordering.
        out_ += std::string("<tr") + cls + "><td class=\"num\">" +
                (accepted ? std::to_string(rank) : "&ndash;") + "</td><td class=\"num\">" +
                std::to_string(c) + (c == 1 ? " <span class=\"tag\">original</span>" : "") +
                "</td><td class=\"num\">" +
                (accepted ? total_text(total(c)) : "<span class=\"none\">no ordering</span>") +
                "</td>" + ranking_shares(c, accepted) + "<td>" +
                names(row(in_.tables.CREF, c), ", ") + "</td><td>" +
                names(row(in_.tables.CTEST, c), ", ") + "</td><td>" +
                (accepted ? names(ordered(c), " \xE2\x80\xBA ")
                          : "<span class=\"none\">none accepted</span>") +
                "</td></tr>\n";
    }

    // Leaves table and tbody open; each caller closes them after its rows.
    void ranking_head() {
        out_ += "<table class=\"ranking\">\n<thead><tr><th class=\"num\">rank</th><th "
                "class=\"num\">combination</th><th class=\"num\">best total</th><th "
                "class=\"num\">share explained</th><th class=\"num\">difference from the "
                "original</th><th>reference set</th><th>test set</th><th>best ordering (position "
                "1 &rsaquo; " +
                std::to_string(in_.job.n - in_.job.nref) + ")</th></tr></thead>\n<tbody>\n";
    }

    // The first places and the original stay in view; the rest folds away (no script needed).
    void ranking() {
        const Ranking& r = in_.ranking;
        const auto listed = static_cast<std::int32_t>(r.order.size());
        const std::int32_t shown = std::min(listed, report_ranking_shown);
        out_ += "<section id=\"ranking\">\n<h2>Ranking</h2>\n";
        // The ranking may list fewer combinations than were evaluated; the note points to the
        // table file for the rest.
        if (listed < in_.job.ncomb)
            out_ += "<p>The best " + count_text(listed) + " of " + count_text(in_.job.ncomb) +
                    " combinations, and the original one; the table file (<code>--table</code>) "
                    "lists them all.</p>\n";
        ranking_head();
        bool original_listed = false;
        for (std::int32_t k = 0; k < shown; ++k) {
            const std::int32_t c = r.order[static_cast<std::size_t>(k)];
            original_listed = original_listed || c == 1;
            ranking_row(c, r.rank[static_cast<std::size_t>(k)]);
        }
        // When the original falls outside the shown places it is added here, and it will appear
        // again among the folded places if it is listed there.
        if (!original_listed && in_.job.ncomb >= 1) {
            out_ += "<tr class=\"gap\"><td colspan=\"8\">&hellip;</td></tr>\n";
            ranking_row(1, in_.original.rank);
        }
        out_ += "</tbody>\n</table>\n";
        if (listed > shown) {
            out_ += "<details class=\"more\"><summary>Places " + count_text(shown + 1) + " to " +
                    count_text(listed) + " of the ranking</summary>\n";
            ranking_head();
            for (std::int32_t k = shown; k < listed; ++k)
                ranking_row(r.order[static_cast<std::size_t>(k)],
                            r.rank[static_cast<std::size_t>(k)]);
            out_ += "</tbody>\n</table>\n</details>\n";
        }
        out_ += "</section>\n";
    }

    // The first marked total is the best's if one exists, else the original's when some
    // combination accepted an ordering, else no_ordering_total. The original's total is passed as
    // the second mark.
    void histogram() {
        out_ += "<section id=\"distribution\">\n<h2>Distribution of best totals</h2>\n<figure>" +
                svg_total_histogram(
                    in_.histogram,
                    in_.best ? in_.best->total
                             : (in_.ranking.accepted ? in_.original.total : no_ordering_total),
                    in_.original.total) +
                "<figcaption>Best totals of the " + count_text(in_.ranking.accepted) +
                " combinations that accepted an ordering, in " +
                std::to_string(in_.histogram.counts.size()) + " bins";
        if (in_.histogram.none > 0)
            out_ += "; " + count_text(in_.histogram.none) + " accepted none";
        out_ += ".</figcaption></figure>\n</section>\n";
    }

    // Draws a correlation heat map with one row per test marker and one column per reference
    // marker. When an ordering was accepted it adds an rss row and one fit plot per reference
    // marker. The section id also prefixes the plots' clip ids.
    void drawn(const DrawnCombination& d, const std::string& title, const std::string& id) {
        const auto nref = static_cast<std::int32_t>(d.ref.size());
        const auto ntest = static_cast<std::int32_t>(d.test.size());
        const bool accepted = !d.order.empty();
        out_ += "<section id=\"" + id + "\">\n<h2>" + html_escape(title) + " (number " +
                std::to_string(d.comb) + ")</h2>\n<p>Best total <strong>" +
                (accepted ? total_text(d.total) + "</strong> (explains " + share(d) + ")"
                          : std::string("none</strong>")) +
                ", rank " + rank_of(d.rank) + ". Reference set " + names(d.ref, ", ") + ".</p>\n";
        if (accepted)
            out_ += "<p>Best ordering: " + ordering_text(d) + ".</p>\n";
        else
            out_ += "<p class=\"none\">No ordering was accepted: every ordering's fit "
                    "degenerated. The rows below are in the order of the test set.</p>\n";

        // Rows: the test markers in the best ordering, else in test-set order.
        std::vector<std::int32_t> rows;
        // rows[w - 1] is the 1-based test index shown at position w: from the best ordering, or
        // simply w when nothing was accepted.
        for (std::int32_t w = 1; w <= ntest; ++w)
            rows.push_back(accepted ? d.order[static_cast<std::size_t>(w - 1)] : w);
        // d.corr is stored reference by reference: entry j * ntest + (t - 1) is test marker t
        // against reference slot j. With ntest = 4, slot j = 1 and t = 3 give index 6.
        const auto corr = [&](std::int32_t t, std::int32_t j) {
            return d.corr[static_cast<std::size_t>(j) * static_cast<std::size_t>(ntest) +
                          static_cast<std::size_t>(t - 1)];
        };

        out_ +=
            "<div class=\"keep\">\n<h3>Correlations</h3>\n<table class=\"heat\">\n<thead><tr><th "
            "class=\"num\">position</th><th>test marker</th>";
        for (std::int32_t m : d.ref) out_ += "<th>" + html_escape(name(m)) + "</th>";
        out_ += "</tr></thead>\n<tbody>\n";
        bool random = false;
        for (std::int32_t w = 1; w <= ntest; ++w) {
            const std::int32_t t = rows[static_cast<std::size_t>(w - 1)];
            out_ += "<tr><td class=\"num\">" + (accepted ? std::to_string(w) : "&ndash;") +
                    "</td><td>" + html_escape(name(d.test[static_cast<std::size_t>(t - 1)])) +
                    "</td>";
            for (std::int32_t j = 0; j < nref; ++j) {
                const float r = corr(t, j);
                const bool stand_in = std::fabs(r) <= random_bound;
                random = random || stand_in;
                // Cells with |r| above 0.6 get the dark class for white text on the strong colour.
                // The tooltip carries r to six decimals, while the cell shows two.
                out_ +=
                    "<td class=\"r" + std::string(std::fabs(r) > 0.6f ? " dark" : "") +
                    "\" style=\"background:" + correlation_colour(r) + "\" title=\"" +
                    html_escape(name(d.test[static_cast<std::size_t>(t - 1)]) + " with " +
                                name(d.ref[static_cast<std::size_t>(j)]) + ": r = " + fixed(r, 6)) +
                    "\">" +
                    (stand_in           ? std::string("~0")
                     : std::isfinite(r) ? fixed(r, 2)
                                        : std::string("NaN")) +
                    "</td>";
            }
            out_ += "</tr>\n";
        }
        // The rss row expects d.fits to hold one fit per reference slot, in the same order as the
        // columns.
        if (accepted) {
            out_ += "<tr class=\"rss\"><td></td><td>rss of the fit</td>";
            for (const ReportFit& f : d.fits)
                out_ += "<td class=\"num\">" + fixed(f.rss, 6) + "</td>";
            out_ += "</tr>\n";
        }
        // The legend swatches use the same correlation_colour scale as the cells, with white text
        // at the two ends.
        out_ += "</tbody>\n</table>\n<p class=\"legend\">r: <span style=\"background:" +
                correlation_colour(-1) + ";color:#fff\">&minus;1</span><span style=\"background:" +
                correlation_colour(-0.5f) +
                "\">&minus;0.5</span><span style=\"background:" + correlation_colour(0) +
                "\">0</span><span style=\"background:" + correlation_colour(0.5f) +
                "\">0.5</span><span style=\"background:" + correlation_colour(1) +
                ";color:#fff\">1</span>" +
                (random ? " &nbsp; ~0: random value near zero (zero covariance)" : "") +
                "</p>\n</div>\n";

        // Without an accepted ordering there are no fits to plot, so the section closes after the
        // heat map.
        if (!accepted) {
            out_ += "</section>\n";
            return;
        }
        out_ += "<div class=\"keep\">\n<h3>Fits: position against correlation, per reference "
                "marker</h3>\n<div class=\"plots\">\n";
        std::vector<std::string> labels;
        for (std::int32_t t : rows) labels.push_back(name(d.test[static_cast<std::size_t>(t - 1)]));
        for (std::int32_t j = 0; j < nref; ++j) {
            std::vector<float> x;
            for (std::int32_t t : rows) x.push_back(corr(t, j));
            const ReportFit& f = d.fits[static_cast<std::size_t>(j)];
            const std::string& ref = name(d.ref[static_cast<std::size_t>(j)]);
            // The clip id joins the section id and the 1-based slot, so the best's and the
            // original's plots on the same page get distinct ids.
            out_ += "<figure>" +
                    svg_fit_plot(x, labels, f.intercept, f.slope, ref,
                                 id + "-clip-" + std::to_string(j + 1)) +
                    "<figcaption>" + html_escape(ref) + ": rss " + fixed(f.rss, 6) + " (explains " +
                    explained(f.rss, 1, ntest) + ")</figcaption></figure>\n";
        }
        out_ += "</div>\n</div>\n</section>\n";
    }

    const ReportInput& in_;
    std::string out_;
};

} // namespace

// Builds a temporary Page on the input and returns its rendered text; the input is only read.
std::string report_html(const ReportInput& input) {
    return Page(input).render();
}

} // namespace varandel
