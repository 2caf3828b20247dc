/*
 * Builds the HTML "How sure" section of the report from HowSureFigures. It holds a sentence on the
 * combinations that won most resamples, an SVG forest plot of best totals with their resample
 * intervals, stability tables of the best and original orderings, and a table of permutation p and
 * q values. The resample parts appear only when resamples is above zero, and the test table only
 * when permutations is. Full-data best totals come from the result tables and marker names through
 * CTEST; NaN is shown as NA throughout.
 */
#include "outputs/report_how_sure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "outputs/result_ranking.h"
#include "outputs/result_table.h"
#include "text/html_escape.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// NaN gives NA; otherwise the value has `decimals` places, e.g. fixed(2.71828, 3) is 2.718.
std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NA";
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A share of 0.372 gives 37.2, rounded to "37 %".
std::string percent(double share) {
    return fixed(share * 100, 0) + " %";
}

// The combinations by share of resamples won, most first, ties in combination order.
std::vector<std::int32_t> by_share(const HowSureFigures& f, std::size_t keep) {
    // Only the first `keep` places are sorted. E.g. shares 0.2, 0.5 and 0.5 for combinations 1 to
    // 3 with keep 2 give 2 then 3.
    std::vector<std::int32_t> order(f.share_first.size());
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = static_cast<std::int32_t>(c + 1);
    keep = std::min(keep, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                      [&f](std::int32_t a, std::int32_t b) {
                          const double sa = f.share_first[static_cast<std::size_t>(a - 1)];
                          const double sb = f.share_first[static_cast<std::size_t>(b - 1)];
                          return sa != sb ? sa > sb : a < b;
                      });
    order.resize(keep);
    return order;
}

// Best totals with their 5-95 % intervals, one row per combination, and the share each won.
std::string forest_plot(const HowSureFigures& f, const ResultTables& tables, std::int32_t nref,
                        const std::vector<std::int32_t>& rows) {
    // The scale spans every finite value that ordering_accepted admits, among each row's full-data
    // total and its tracked interval ends; untracked rows add only their total.
    double lo = INFINITY, hi = -INFINITY;
    for (std::int32_t c : rows) {
        const std::int32_t k = f.tracked_index(c);
        const double total = tables.SSQDATA(c, nref + 1);
        for (double v : {total, k >= 0 ? f.total[static_cast<std::size_t>(k)].low : NAN,
                         k >= 0 ? f.total[static_cast<std::size_t>(k)].high : NAN})
            if (std::isfinite(v) && ordering_accepted(static_cast<float>(v))) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    }
    // lo still above hi means no value was admitted, so the plot is replaced by a sentence.
    if (!(lo <= hi)) return "<p>No combination accepted an ordering in the resamples.</p>\n";
    // A single distinct value would make hi - lo zero; widening by 1 keeps x finite.
    if (hi == lo) hi = lo + 1;
    constexpr double left = 150, width = 420, row_height = 22, top = 26;
    // Rows are 22 units apart below a 26-unit top, with 30 more for the axis: 10 rows give a
    // height of 276.
    const double height = top + row_height * static_cast<double>(rows.size()) + 30;
    // Maps lo to 150 and hi to 570; with lo 2 and hi 4, a total of 3 lands at 360.
    const auto x = [&](double v) { return left + (v - lo) / (hi - lo) * width; };
    std::string svg = "<svg class=\"forest\" viewBox=\"0 0 660 " + fixed(height, 0) +
                      "\" width=\"660\" height=\"" + fixed(height, 0) +
                      "\" role=\"img\" aria-label=\"Best totals with their 5 to 95 % intervals "
                      "across resamples\">\n";
    svg += "<text x=\"" + fixed(left + width + 45, 1) +
           "\" y=\"16\" text-anchor=\"middle\">won</text>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int32_t c = rows[r];
        const double y = top + row_height * (static_cast<double>(r) + 0.5);
        const std::int32_t k = f.tracked_index(c);
        // Combination 1 is marked original before it can be marked best, so when it wins it keeps
        // the original colour.
        const std::string cls = c == 1 ? "original" : (c == f.best_comb ? "best" : "other");
        // The colours of the report's best and original marks.
        const std::string colour = c == 1 ? "#2166ac" : (c == f.best_comb ? "#b2182b" : "#444");
        svg += "<text x=\"" + fixed(left - 10, 1) + "\" y=\"" + fixed(y + 4, 1) +
               "\" text-anchor=\"end\" class=\"" + cls + "\">No. " + int_text(c) +
               (c == 1 ? " (original)" : "") + "</text>\n";
        if (k >= 0) {
            const FigureInterval& t = f.total[static_cast<std::size_t>(k)];
            // A NaN interval draws no line; the label, dot and share are still shown.
            if (!std::isnan(t.low))
                svg += "<line stroke=\"#555\" stroke-width=\"2\" x1=\"" + fixed(x(t.low), 1) +
                       "\" y1=\"" + fixed(y, 1) + "\" x2=\"" + fixed(x(t.high), 1) + "\" y2=\"" +
                       fixed(y, 1) + "\"/>\n";
        }
        const float total = tables.SSQDATA(c, nref + 1);
        // A total that ordering_accepted rejects draws no dot, leaving the row's label and share.
        if (ordering_accepted(total))
            svg += "<circle fill=\"" + colour + "\" cx=\"" + fixed(x(total), 1) + "\" cy=\"" +
                   fixed(y, 1) + "\" r=\"4\"><title>best total " + total_text(total) +
                   "</title></circle>\n";
        svg += "<text x=\"" + fixed(left + width + 45, 1) + "\" y=\"" + fixed(y + 4, 1) +
               "\" text-anchor=\"middle\">" +
               percent(f.share_first[static_cast<std::size_t>(c - 1)]) + "</text>\n";
    }
    const double axis = top + row_height * static_cast<double>(rows.size()) + 4;
    svg += "<line stroke=\"#999\" x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(axis, 1) +
           "\" x2=\"" + fixed(left + width, 1) + "\" y2=\"" + fixed(axis, 1) + "\"/>\n";
    for (double v : {lo, hi})
        svg += "<text x=\"" + fixed(x(v), 1) + "\" y=\"" + fixed(axis + 16, 1) +
               "\" text-anchor=\"middle\">" + fixed(v, 3) + "</text>\n";
    svg += "<text x=\"" + fixed(left + width / 2, 1) + "\" y=\"" + fixed(axis + 16, 1) +
           "\" text-anchor=\"middle\">best total</text>\n";
    return svg + "</svg>\n";
}

// Each position's marker is found through CTEST from the combination and the index in `order`, and
// its name at marker - 1. An interval of a single position shows one number, e.g. 3; otherwise it
// shows a range such as 2–5.
std::string stability_table(const OrderingFigures& o, const ResultTables& tables,
                            const std::vector<std::string>& names, const std::string& title) {
    std::string html = "<h3>" + html_escape(title) + " (number " + int_text(o.comb) +
                       "): median Kendall tau " + fixed(o.tau_median, 2) + " over " +
                       int_text(o.used) + " resamples</h3>\n<table class=\"stability\">\n" +
                       "<thead><tr><th>position</th><th>test marker</th>"
                       "<th>position in 90 % of resamples</th></tr></thead>\n<tbody>\n";
    for (std::size_t w = 0; w < o.order.size(); ++w) {
        const std::int32_t marker = tables.CTEST(o.comb, o.order[w]);
        html += "<tr><td>" + int_text(static_cast<std::int64_t>(w + 1)) + "</td><td>" +
                html_escape(names[static_cast<std::size_t>(marker - 1)]) + "</td><td>" +
                (o.positions[w].low == o.positions[w].high
                     ? fixed(o.positions[w].low, 0)
                     : fixed(o.positions[w].low, 0) + "&ndash;" + fixed(o.positions[w].high, 0)) +
                "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string test_rows(const HowSureFigures& f, const std::vector<std::int32_t>& combs) {
    std::string html = "<table class=\"null-test\">\n<thead><tr><th>combination</th><th>p</th>"
                       "<th>q</th></tr></thead>\n<tbody>\n";
    for (std::int32_t c : combs) {
        const auto at = static_cast<std::size_t>(c - 1);
        // Every row other than combination 1 is labelled best, as report_how_sure passes only the
        // best and the original.
        html += "<tr><td>" + int_text(c) + (c == 1 ? " (original)" : " (best)") + "</td><td>" +
                fixed(f.p[at], 4) + "</td><td>" + fixed(f.q[at], 4) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

} // namespace

// Names at most the two combinations with the largest shares. E.g. shares 0.62 and 0.21 over 200
// resamples give "Combination 4 ranked first in 62 % of 200 resamples; combination 9 in 21 %."
std::string share_first_sentence(const HowSureFigures& f) {
    if (f.resamples <= 0) return {};
    const std::vector<std::int32_t> top = by_share(f, 2);
    std::string text;
    for (std::size_t k = 0; k < top.size(); ++k) {
        const double share = f.share_first[static_cast<std::size_t>(top[k] - 1)];
        // Only the second place stops at a share of 0; the leader is named even with 0 %.
        if (k > 0 && share == 0) break;
        text += k == 0 ? "Combination " + int_text(top[k]) + " ranked first in " + percent(share) +
                             " of " + int_text(f.resamples) + " resamples"
                       : "; combination " + int_text(top[k]) + " in " + percent(share);
    }
    return text.empty() ? text : text + ".";
}

std::string report_how_sure(const HowSureFigures& f, const ResultTables& tables, std::int32_t nref,
                            const std::vector<std::int32_t>& ranked,
                            const std::vector<std::string>& names) {
    std::string html = "<section id=\"how-sure\">\n<h2>How sure</h2>\n";
    if (f.resamples > 0) {
        html += "<p>" + html_escape(share_first_sentence(f)) +
                " Each resample draws the data lines again, with replacement, and evaluates "
                "every combination as the job did. A combination that wins most resamples would "
                "likely win on another sample of cores too.</p>\n";
        // The plot takes the first forest_rows of the ranking, then adds combination 1 at the
        // bottom when it is not among them, so the original is always plotted.
        std::vector<std::int32_t> rows(
            ranked.begin(),
            ranked.begin() +
                std::min<std::ptrdiff_t>(forest_rows, static_cast<std::ptrdiff_t>(ranked.size())));
        if (std::find(rows.begin(), rows.end(), 1) == rows.end()) rows.push_back(1);
        html += "<figure>\n" + forest_plot(f, tables, nref, rows) +
                "<figcaption>Best total of the full data (dot) and the range of 90 % of the "
                "resamples' best totals (line); at the right the share of resamples each "
                "combination won.</figcaption>\n</figure>\n";
        // When the original is also the best, only the original's table is drawn, so it is not
        // shown twice.
        if (f.best && f.best->comb != 1)
            html += stability_table(*f.best, tables, names, "Ordering of the best combination");
        if (f.original)
            html +=
                stability_table(*f.original, tables, names, "Ordering of the original combination");
        if (f.constant_resamples > 0)
            html += "<p>In " + int_text(f.constant_resamples) +
                    " resamples a marker had one value on every line; its correlations were "
                    "replaced by random values near zero, as in the job itself.</p>\n";
    }
    if (f.permutations > 0) {
        html += "<p>Permutation test with " + int_text(f.permutations) +
                " permutations: p is the share of shuffled correlation matrices (each reference "
                "marker's correlations shuffled among the test markers) whose best total is at "
                "most the observed one; q corrects p for testing every combination "
                "(Benjamini-Hochberg). NA: the combination accepted no ordering.</p>\n";
        std::vector<std::int32_t> combs;
        // best_comb is 0 when nothing accepted an ordering and 1 when the original won; in both
        // cases only combination 1's row is listed.
        if (f.best_comb > 1) combs.push_back(f.best_comb);
        combs.push_back(1);
        html += test_rows(f, combs);
    }
    return html + "</section>\n";
}

} // namespace varandel
