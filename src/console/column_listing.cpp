/*
 * Loads a data file as text, samples the first values of each column through data_columns, and
 * prints three things: a layout summary, an aligned table of column numbers, names and sample
 * values, and the line that mapping_line_for builds. The helpers in the anonymous namespace only
 * format text. A file that fails to load ends the run through RunStop before anything is written
 * to `out`.
 */
#include "console/column_listing.h"

#include <algorithm>

#include "console/input_error_stop.h"
#include "console/run_stop.h"
#include "io/data_columns.h"
#include "io/load_file.h"

namespace varandel {

namespace {

constexpr std::size_t sample_count = 4;
// Longer names are still printed in full; the limit only caps how wide the name column is padded
// for the other rows.
constexpr std::size_t name_width_limit = 30;

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string layout_line(const std::string& path, const DataColumns& c) {
    std::string line = path + ": " + std::to_string(c.data_lines) + " data lines";
    line += c.header ? " below a header line" : ", no header line";
    if (c.line_names)
        line += ", line names in the first column" +
                (c.line_names_heading.empty() ? "" : " (\"" + c.line_names_heading + "\")");
    return line + ", " + std::to_string(c.columns.size()) + " value columns";
}

} // namespace

void list_columns(const std::string& path, std::ostream& out) {
    InputResult<std::string> text = load_file(path, "data file", LoadRules{.text_only = true});
    if (!text.ok()) throw RunStop(exit_input_error, input_error_message(text.error()));
    const DataColumns c = data_columns(text.value(), sample_count);

    // Starts at 4 so the "name" heading fits; names of 2, 12 and 45 characters give a width of 30.
    std::size_t name_width = 4;
    for (const DataColumn& column : c.columns)
        name_width = std::max(name_width, std::min(column.name.size(), name_width_limit));
    out << layout_line(path, c) << "\n\n"
        << "column  " << padded("name", name_width) << "  first values\n";
    for (const DataColumn& column : c.columns) {
        std::string number = std::to_string(column.number);
        std::string values;
        for (const std::string& v : column.samples)
            values += (values.empty() ? "" : ", ") + (v.empty() ? std::string("(empty)") : v);
        // Right-aligns the column number in six places; a longer number is printed without
        // padding.
        out << std::string(6 - std::min<std::size_t>(6, number.size()), ' ') << number << "  "
            << padded(column.name.empty() ? "-" : column.name, name_width) << "  " << values
            << "\n";
    }
    out << "\nA mapping line for every value column (header flag, line-names flag, then the "
           "markers by name or number).\nKeep the markers of the analysis, reference markers "
           "first, and save the line as the mapping file:\n"
        << mapping_line_for(c) << "\n";
}

} // namespace varandel
