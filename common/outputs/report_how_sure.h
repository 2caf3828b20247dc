// The report's "How sure" section: the bootstrap's forest plot of best totals with the share of
// resamples each combination won, the stability of the best and the original ordering, and the
// permutation test's p- and q-values, closed by one plain sentence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/how_sure_figures.h"
#include "outputs/result_lines.h"

namespace varandel {

// The combinations the forest plot draws.
inline constexpr std::int32_t forest_rows = 20;

// The section's HTML. `ranked`: combination numbers best first (at least the first forest_rows
// of the ranking); names[k - 1]: marker k's full name.
std::string report_how_sure(const HowSureFigures& f, const ResultTables& tables, std::int32_t nref,
                            const std::vector<std::int32_t>& ranked,
                            const std::vector<std::string>& names);

// The plain sentence: which combinations ranked first how often, e.g. "Combination 48 ranked
// first in 64 % of 200 resamples; combination 12 in 21 %."; empty without resamples.
std::string share_first_sentence(const HowSureFigures& f);

} // namespace varandel
