/*
 * Builds each marker's display name from its cell in the data text's header line, falling back to
 * "marker k" where there is none.
 */
#include "io/marker_names.h"

#include "io/input_file.h"
#include "io/value_reader.h"

namespace varandel {

std::vector<std::string> marker_names(std::string_view data, const DataMapping& mapping) {
    // As in read_tma_data_file, a header line exists when the rows outnumber the data lines.
    const bool header = mapping.lines < mapping.rows;
    std::vector<std::string_view> cells;
    if (header) {
        std::string_view first = data.substr(0, data.find('\n'));
        drop_byte_order_mark(first);
        split_cells(without_carriage_return(first), cells);
    }
    std::vector<std::string> names;
    for (std::int32_t k = 1; k <= mapping.n; ++k) {
        const auto field = static_cast<std::size_t>(marker_field(mapping, k));
        std::string name;
        // A field outside the header's cells leaves the name empty, so the blank-name fallback
        // below applies.
        if (header && field >= 1 && field <= cells.size()) name = cell_text(cells[field - 1]);
        if (name.find_first_not_of(' ') == std::string::npos) name = "marker " + std::to_string(k);
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace varandel
