#include "io/data_columns.h"

#include <algorithm>

#include "io/input_file.h"
#include "io/read_tma_data_file.h"
#include "io/value_reader.h"

namespace varandel {

namespace {

bool number_text(std::string_view text) {
    float value = 0;
    return parse_real(text, value) != RealStatus::not_a_number;
}

// A cell that is neither a number nor a missing value: a name or a label.
bool word_cell(const std::string& text) {
    return !text.empty() && !number_text(text) && !missing_value_text(text);
}

} // namespace

DataColumns data_columns(std::string_view data, std::size_t samples) {
    TextLines source(without_trailing_blank_lines(data));
    std::vector<std::vector<std::string>> lines; // the first lines' cells, trimmed and unquoted
    std::string_view line;
    std::int64_t rows = 0;
    std::vector<std::string_view> cells;
    constexpr std::size_t looked_at = 50; // lines enough to guess the layout from
    while (source.next_line(line)) {
        if (rows++ == 0) drop_byte_order_mark(line);
        if (lines.size() >= looked_at) continue;
        split_cells(without_carriage_return(line), cells);
        std::vector<std::string>& texts = lines.emplace_back();
        for (std::string_view cell : cells) texts.push_back(cell_text(cell));
    }
    DataColumns c;
    if (lines.empty()) return c;
    const std::size_t width = lines.front().size();
    const auto cell = [&](std::size_t row, std::size_t column) {
        return column < lines[row].size() ? lines[row][column] : std::string();
    };
    // A header line: some name stands above a number.
    for (std::size_t k = 0; k < width && !c.header; ++k)
        c.header = word_cell(cell(0, k)) && (lines.size() < 2 || number_text(cell(1, k)));
    const std::size_t first_data = c.header ? 1 : 0;
    for (std::size_t r = first_data; r < lines.size() && width > 1; ++r)
        c.line_names = c.line_names || word_cell(cell(r, 0));
    if (c.line_names && c.header) c.line_names_heading = cell(0, 0);
    c.data_lines = rows - static_cast<std::int64_t>(first_data);
    for (std::size_t k = c.line_names ? 1 : 0; k < width; ++k) {
        DataColumn& column = c.columns.emplace_back();
        column.number = static_cast<std::int32_t>(c.columns.size());
        if (c.header) column.name = cell(0, k);
        for (std::size_t r = first_data; r < lines.size() && column.samples.size() < samples; ++r)
            column.samples.push_back(cell(r, k));
    }
    return c;
}

std::string mapping_line_for(const DataColumns& c) {
    std::string line = std::string(c.header ? "Y" : "N") + "\t" + (c.line_names ? "Y" : "N");
    for (const DataColumn& column : c.columns) {
        const std::string& name = column.name;
        // A name is written only where the mapping reader finds that column and no other by it.
        const bool usable =
            word_cell(name) && name.find_first_of("'\"") != 0 &&
            std::count_if(c.columns.begin(), c.columns.end(),
                          [&](const DataColumn& other) { return other.name == name; }) == 1;
        line += "\t" + (usable ? name : std::to_string(column.number));
    }
    return line;
}

} // namespace varandel
