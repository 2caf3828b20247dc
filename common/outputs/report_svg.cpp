/*
 * Turns the report's numbers into inline SVG text: a blue-white-red colour for a correlation, a
 * plot per reference marker of the test markers' positions against their correlations with the
 * fitted line and residuals, and a histogram of best totals with the best and original totals
 * marked. Small helpers in the anonymous namespace format numbers, cut labels on UTF-8 boundaries,
 * build text and line elements and choose round axis ticks, and both drawings use them. Every name
 * put into the markup goes through html_escape, and a cut label keeps the full name in a title
 * element. No state is kept between calls; each drawing function returns one complete svg element.
 */
#include "outputs/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "outputs/result_ranking.h"
#include "text/html_escape.h"

namespace varandel {

namespace {

// A coordinate or a value as SVG text, one decimal (pixels) or as many as asked.
std::string num(double v, int decimals = 1) {
    // Fixed-point with the asked number of decimals: num(12.345) gives "12.3", and num(width, 0)
    // gives a whole pixel count.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A name cut for a label; the full name goes into the element's title.
std::string short_label(const std::string& name, std::size_t width) {
    // The width counts bytes, not characters; a name that fits is returned as it is.
    if (name.size() <= width) return name;
    // The cut steps back over UTF-8 continuation bytes (10xxxxxx), so a multi-byte character is
    // never split; one byte of the width is left for the appended mark. The width must be at least
    // 1.
    std::size_t cut = width - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut; // UTF-8
    return name.substr(0, cut) + "\xE2\x80\xA6";
}

// `extra` goes into the start tag unescaped, for attributes such as a class or a transform, while
// the text itself is escaped.
std::string text_element(double x, double y, const std::string& anchor, const std::string& text,
                         const std::string& extra = "") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" +
           extra + ">" + html_escape(text) + "</text>";
}

// `cls` becomes the class attribute, which tells the kinds of line apart: zero, grid, tick,
// residual, line and mark.
std::string line_element(double x1, double y1, double x2, double y2, const std::string& cls) {
    return "<line class=\"" + cls + "\" x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" +
           num(x2) + "\" y2=\"" + num(y2) + "\"/>";
}

// Ticks at a step of 1, 2 or 5 times a power of ten, at most 5 of them, spanning [low, high].
struct AxisTicks {
    double low = 0, high = 1;
    int decimals = 0;
    std::vector<double> values;
};

AxisTicks axis_ticks(double low, double high) {
    // An empty or inverted range becomes one unit wide, so the logarithms below get a positive
    // span.
    if (!(high > low)) high = low + 1;
    double step = std::pow(10.0, std::floor(std::log10((high - low) / 5)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if ((high - low) / (step * factor) <= 4) {
            step *= factor;
            break;
        }
    }
    AxisTicks t;
    // The 1e-9 nudges keep an end that already lies on a step, up to rounding, from moving a whole
    // step outward.
    t.low = std::floor(low / step + 1e-9) * step;
    t.high = std::ceil(high / step - 1e-9) * step;
    // The decimals follow the step: 0.2 gives 1, 0.05 gives 2, and 5 or 20 give 0.
    t.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // The half-step slack lets a sum that has gathered rounding error still reach t.high, and a
    // value within half a step of 0 is set to exactly 0, so the zero line is recognised.
    for (double v = t.low; v <= t.high + step / 2; v += step)
        t.values.push_back(std::fabs(v) < step / 2 ? 0.0 : v);
    return t;
}

std::string tick_text(double v, int decimals) {
    // Zero is printed bare; a negative value is printed as its magnitude after a separate sign
    // character, instead of the hyphen that num would give.
    if (v == 0) return "0";
    return v < 0 ? "\xE2\x88\x92" + num(-v, decimals) : num(v, decimals);
}

} // namespace

// Moves linearly from white (255 per channel) toward the end colour of r's sign by |r|, rounding
// each channel. Example: r = -0.5 gives a red channel of 255 + (0x21 - 255) * 0.5 + 0.5 = 144.5,
// so 144, and #90b3d6 in all. Values outside [-1, 1] are clamped, and a non-finite r is drawn
// white.
std::string correlation_colour(float r) {
    const double v = std::isfinite(r) ? std::clamp(static_cast<double>(r), -1.0, 1.0) : 0.0;
    // White at 0, towards #2166ac at -1 and #b2182b at +1.
    const double end[2][3] = {{0x21, 0x66, 0xac}, {0xb2, 0x18, 0x2b}};
    const double* e = end[v < 0 ? 0 : 1];
    const double f = std::fabs(v);
    // Eight bytes hold exactly the # sign, six hex digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x",
                  static_cast<int>(255 + (e[0] - 255) * f + 0.5),
                  static_cast<int>(255 + (e[1] - 255) * f + 0.5),
                  static_cast<int>(255 + (e[2] - 255) * f + 0.5));
    return text;
}

// Lays the k positions out as rows 20 pixels apart in a plot 170 pixels wide, with the names on
// the left and the correlations along the bottom axis.
std::string svg_fit_plot(const std::vector<float>& x, const std::vector<std::string>& labels,
                         float intercept, float slope, const std::string& reference,
                         const std::string& id) {
    const auto k = static_cast<double>(x.size());
    const double left = 120, right = 12, top = 10, row = 20, bottom = 42, plot_w = 170;

    // The axis always holds 0, so the reader sees the sign of every correlation; the line runs
    // between the smallest and the largest correlation.
    double lo = 0, hi = 0, x_min = 0, x_max = 0;
    // x_min and x_max take only finite correlations; `any` stays false when there are none, and
    // then no line segment is drawn.
    bool any = false;
    for (float v : x) {
        if (!std::isfinite(v)) continue;
        x_min = any ? std::min(x_min, static_cast<double>(v)) : v;
        x_max = any ? std::max(x_max, static_cast<double>(v)) : v;
        any = true;
    }
    lo = std::min(lo, x_min);
    hi = std::max(hi, x_max);
    // lo and hi are then replaced by the rounded tick ends, so the frame's edges fall on ticks.
    const AxisTicks ticks = axis_ticks(lo, hi);
    lo = ticks.low;
    hi = ticks.high;
    const bool has_line = std::isfinite(intercept) && std::isfinite(slope);
    const auto fitted = [&](double r) { return intercept + static_cast<double>(slope) * r; };
    // The frame holds positions 1..k and every residual's end, the line's ends among them, so
    // no residual is drawn shorter than it is.
    double first = 1, last = std::max(k, 1.0);
    // Positions are in marker-position units; first and last become fractional when the line runs
    // above position 1 or below k.
    if (has_line) {
        for (float r : x) {
            if (!std::isfinite(r)) continue;
            first = std::min(first, fitted(r));
            last = std::max(last, fitted(r));
        }
    }
    // One row per position, plus half a row above the first and below the last. Example: k = 3
    // with the line inside 1..3 gives 60 pixels, with py(1) = 20 and py(3) = 60; if the line
    // reaches 3.6, the frame grows to 72.
    const double plot_h = row * (last - first + 1);
    const double width = left + plot_w + right, height = top + plot_h + bottom;
    // hi is above lo here, because axis_ticks widens an empty range and only rounds the ends
    // outward.
    const auto px = [&](double v) { return left + (v - lo) / (hi - lo) * plot_w; };
    const auto py = [&](double position) { return top + (position - first + 0.5) * row; };

    std::string svg = "<svg class=\"fit\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      num(width, 0) + "\" height=\"" + num(height, 0) + "\" viewBox=\"0 0 " +
                      num(width, 0) + " " + num(height, 0) + "\" role=\"img\"><title>" +
                      html_escape("Positions against correlations with " + reference) + "</title>";
    svg += "<rect class=\"frame\" x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
           num(plot_w) + "\" height=\"" + num(plot_h) + "\"/>";
    const double axis = top + plot_h;
    for (double v : ticks.values) {
        svg += line_element(px(v), top, px(v), axis, v == 0 ? "zero" : "grid");
        svg += line_element(px(v), axis, px(v), axis + 4, "tick");
        svg += text_element(px(v), axis + 15, "middle", tick_text(v, ticks.decimals));
    }
    for (std::size_t w = 1; w <= x.size(); ++w) {
        // A position beyond `labels` gets an empty name rather than a read past the end of the
        // vector.
        const std::string& name = w <= labels.size() ? labels[w - 1] : std::string();
        svg += "<g>" +
               text_element(left - 6, py(static_cast<double>(w)) + 4, "end",
                            std::to_string(w) + " " + short_label(name, 16)) +
               "<title>" + html_escape(name) + "</title></g>";
    }
    if (has_line) {
        // The clip keeps the residuals and the line inside the frame; it is referenced as
        // url(#id), which is why the id must be unique on the page.
        svg += "<clipPath id=\"" + id + "\"><rect x=\"" + num(left) + "\" y=\"" + num(top) +
               "\" width=\"" + num(plot_w) + "\" height=\"" + num(plot_h) + "\"/></clipPath>";
        svg += "<g clip-path=\"url(#" + id + ")\">";
        for (std::size_t w = 1; w <= x.size(); ++w) {
            if (!std::isfinite(x[w - 1])) continue;
            svg += line_element(px(x[w - 1]), py(static_cast<double>(w)), px(x[w - 1]),
                                py(fitted(x[w - 1])), "residual");
        }
        // The line spans only the observed correlations, from x_min to x_max, not the whole axis.
        if (any)
            svg += line_element(px(x_min), py(fitted(x_min)), px(x_max), py(fitted(x_max)), "line");
        svg += "</g>";
    }
    // Points are drawn last so they lie over the residuals and the line; each hover title gives
    // the name and r to three decimals.
    for (std::size_t w = 1; w <= x.size(); ++w) {
        if (!std::isfinite(x[w - 1])) continue;
        svg += "<circle class=\"point\" cx=\"" + num(px(x[w - 1])) + "\" cy=\"" +
               num(py(static_cast<double>(w))) + "\" r=\"3.5\"><title>" +
               html_escape((w <= labels.size() ? labels[w - 1] : std::string()) +
                           ": r = " + num(x[w - 1], 3)) +
               "</title></circle>";
    }
    svg += text_element(left + plot_w / 2, axis + 31, "middle",
                        has_line ? "correlation with " + short_label(reference, 16)
                                 : "no line: the correlations do not vary");
    return svg + "</svg>";
}

// Draws each nonzero bin as a bar scaled to the tallest bin, marks the two totals with vertical
// lines, and labels the ends of the total axis with h.low and h.high.
std::string svg_total_histogram(const TotalHistogram& h, float best, float original) {
    const double left = 64, right = 16, top = 28, plot_w = 600, plot_h = 150, bottom = 40;
    // The bars stand inset from the frame, so a mark at the lowest or highest total is not
    // taken for the frame's edge.
    const double inset = 10, data_left = left + inset, data_w = plot_w - 2 * inset;
    const double width = left + plot_w + right, height = top + plot_h + bottom;
    std::string svg = "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      num(width, 0) + "\" height=\"" + num(height, 0) + "\" viewBox=\"0 0 " +
                      num(width, 0) + " " + num(height, 0) +
                      "\" role=\"img\"><title>Distribution of best totals</title>";
    svg += "<rect class=\"frame\" x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
           num(plot_w) + "\" height=\"" + num(plot_h) + "\"/>";
    // Empty counts mean that no total was accepted; the frame is drawn with a message and nothing
    // else.
    if (h.counts.empty()) {
        svg += text_element(left + plot_w / 2, top + plot_h / 2, "middle",
                            "no combination accepted an ordering");
        return svg + "</svg>";
    }
    const std::int64_t most = *std::max_element(h.counts.begin(), h.counts.end());
    // Example: 20 bins over the 580-pixel data width give 29-pixel slots; each bar is drawn 28
    // pixels wide and shifted half a pixel, so neighbouring bars keep a gap.
    const double bar = data_w / static_cast<double>(h.counts.size());
    const double span = static_cast<double>(h.high) - h.low;
    for (std::size_t b = 0; b < h.counts.size(); ++b) {
        if (h.counts[b] == 0) continue;
        const double bh = plot_h * static_cast<double>(h.counts[b]) / static_cast<double>(most);
        // The bin's edges are used only in its hover title.
        const double from = h.low + span * static_cast<double>(b) / h.counts.size();
        const double to = h.low + span * static_cast<double>(b + 1) / h.counts.size();
        svg += "<rect class=\"bar\" x=\"" + num(data_left + bar * b + 0.5) + "\" y=\"" +
               num(top + plot_h - bh) + "\" width=\"" + num(std::max(bar - 1, 0.5)) +
               "\" height=\"" + num(bh) + "\"><title>" +
               html_escape(std::to_string(h.counts[b]) + " combinations with totals from " +
                           num(from, 4) + " to " + num(to, 4)) +
               "</title></rect>";
    }
    const auto px = [&](double total) {
        // When all totals are equal (span 0), every mark goes to the middle of the frame.
        return span > 0 ? data_left + (total - h.low) / span * data_w : left + plot_w / 2;
    };
    // The best total's label sits one line above the original's, so the two do not overlap when
    // the totals are close.
    const struct {
        float total;
        const char* cls;
        const char* label;
        double y;
    } marks[] = {{best, "best", "best", top - 16}, {original, "original", "original", top - 4}};
    for (const auto& m : marks) {
        // A total with no accepted ordering, a NaN among them, gets no mark.
        if (!ordering_accepted(m.total)) continue;
        const double x = px(m.total);
        svg += line_element(x, top - 2, x, top + plot_h, "mark " + std::string(m.cls));
        // Labels past 80 % of the frame's width are anchored at their end, so they finish inside
        // the drawing.
        svg += text_element(x, m.y, x > left + plot_w * 0.8 ? "end" : "start",
                            std::string(m.label) + " " + num(m.total, 6),
                            " class=\"" + std::string(m.cls) + "\"");
    }
    const double axis = top + plot_h + 14;
    svg += text_element(data_left, axis, "middle", num(h.low, 6));
    svg += text_element(left + plot_w, axis, "end", num(h.high, 6));
    svg += text_element(left + plot_w / 2, axis + 18, "middle", "best total");
    // The count axis: ticks at 0, half and the tallest bar, and its name along it.
    for (std::int64_t count : {std::int64_t{0}, most / 2, most}) {
        // The middle tick is kept only when most is even and at least 4, so its label is an exact
        // half: most 10 gives ticks 0, 5 and 10, and most 7 gives 0 and 7.
        if (count == most / 2 && (most < 4 || most % 2 != 0)) continue;
        const double y = top + plot_h - plot_h * static_cast<double>(count) / most;
        svg += line_element(left - 4, y, left, y, "tick");
        svg += text_element(left - 6, y + 4, "end", std::to_string(count));
    }
    // Rotated -90 degrees about its own anchor, the count axis's name runs upward along the left
    // edge.
    svg += text_element(14, top + plot_h / 2, "middle", "combinations",
                        " transform=\"rotate(-90 14 " + num(top + plot_h / 2) + ")\"");
    return svg + "</svg>";
}

} // namespace varandel
