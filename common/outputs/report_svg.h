// The report's drawings as inline SVG text: self-contained, sized in pixels, names escaped.
#pragma once

#include <string>
#include <vector>

#include "outputs/total_histogram.h"

namespace varandel {

// The colour of a correlation coefficient r in [-1, 1] on a blue-white-red scale, as #rrggbb.
std::string correlation_colour(float r);

// One reference marker's fit: the test markers at positions 1..k (k = x.size(), position 1 at
// the top) against their correlations x with that reference marker, the fitted straight line
// position = intercept + slope * correlation, and each residual as a vertical segment from the
// point to the line. A line that is not finite (no spread in x) is left out and said so.
// labels[w - 1] names the marker at position w; `id` must be unique within the page.
std::string svg_fit_plot(const std::vector<float>& x, const std::vector<std::string>& labels,
                         float intercept, float slope, const std::string& reference,
                         const std::string& id);

// The histogram of best totals, with the totals of the best and the original combination marked
// (a marker is left out where its total is not accepted).
std::string svg_total_histogram(const TotalHistogram& histogram, float best, float original);

} // namespace varandel
