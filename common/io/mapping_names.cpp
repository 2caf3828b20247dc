/*
 * Lets mapping entries name value columns by their header text instead of by number. maps_by_name
 * decides from the entry cells whether the line uses names at all. resolve_mapping_names then
 * fills each entry from a whole number or from the one header cell with exactly that text, and
 * returns the first problem as a detail string.
 */
#include "io/mapping_names.h"

#include <vector>

#include "io/input_file.h"
#include "io/value_reader.h"

namespace varandel {

namespace {

// The byte-order mark and trailing CRs are removed from both the mapping line and the header line
// before they are split at TABs.
std::vector<std::string_view> cells_of(std::string_view line) {
    drop_byte_order_mark(line);
    std::vector<std::string_view> cells;
    split_cells(without_carriage_return(line), cells);
    return cells;
}

} // namespace

bool maps_by_name(std::string_view mapping_line) {
    const std::vector<std::string_view> cells = cells_of(mapping_line);
    // Cells 0 and 1 are the flags, so the entries start at cell 2.
    for (std::size_t i = 2; i < cells.size(); ++i) {
        const std::string text = cell_text(cells[i]);
        // Text that reads as a number of another kind ('1.5', a count beyond 32 bits) is a
        // mistyped column number, not a name.
        float real = 0;
        // One entry that is no number of any kind is enough; empty entries are skipped. A quoted
        // entry such as '3' reads as 3 once cell_text has removed its marks.
        if (!text.empty() && parse_real(text, real) == RealStatus::not_a_number) return true;
    }
    return false;
}

std::optional<std::string> resolve_mapping_names(std::string_view mapping_line,
                                                 std::string_view header, bool has_header,
                                                 bool line_names, std::span<std::int32_t> entries) {
    const std::vector<std::string_view> fields = cells_of(mapping_line);
    std::vector<std::string> names; // of value columns 1, 2, ...
    if (has_header) {
        const std::vector<std::string_view> cells = cells_of(header);
        // With line names, header cell 0 is that column's heading, so names[0] belongs to value
        // column 1.
        for (std::size_t i = line_names ? 1 : 0; i < cells.size(); ++i)
            names.push_back(cell_text(cells[i]));
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Entry k + 1 stands in field k + 3, after the two flag fields.
        const std::string place =
            "entry " + std::to_string(k + 1) + " (field " + std::to_string(k + 3) + ")";
        const std::string text = k + 2 < fields.size() ? cell_text(fields[k + 2]) : "";
        if (text.empty()) return place + " is empty; write a value column's number or name";
        // Numbers and names may be mixed, so "Y\tY\t2\tweight" reads entry 1 as column 2 and looks
        // up entry 2 by name.
        if (parse_whole_number(text, entries[k])) continue;
        if (!has_header)
            return place + ": " + quoted_mapping_value(text) +
                   " is not a whole number, and names select columns only when the data file "
                   "has a header line (header flag Y)";
        std::vector<std::size_t> found;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == text) found.push_back(c + 1);
        if (found.empty())
            return place + ": " + quoted_mapping_value(text) +
                   " is not a whole number, nor the name of a value column in the header line";
        if (found.size() > 1) {
            std::string columns;
            for (std::size_t i = 0; i < found.size(); ++i)
                columns += (i == 0                  ? ""
                            : i + 1 == found.size() ? " and "
                                                    : ", ") +
                           std::to_string(found[i]);
            return place + ": " + quoted_mapping_value(text) + " names " +
                   std::to_string(found.size()) + " value columns (" + columns +
                   "); write the number of the one meant";
        }
        // `found` holds value column numbers from 1, ready to store as the entry.
        entries[k] = static_cast<std::int32_t>(found.front());
    }
    return std::nullopt;
}

std::string quoted_mapping_value(std::string_view text) {
    constexpr std::size_t limit = 40;
    std::string shown(1, '\'');
    // Text over 40 bytes is cut to 40, with "..." before the closing apostrophe.
    return shown.append(text.substr(0, limit)).append(text.size() > limit ? "...'" : "'");
}

} // namespace varandel
