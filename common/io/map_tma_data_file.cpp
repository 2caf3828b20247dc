#include "io/map_tma_data_file.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#include "io/input_file.h"
#include "io/value_reader.h"

namespace varandel {

namespace {

InputError mapping_error(std::initializer_list<std::string_view> lines) {
    InputError e;
    e.kind = InputError::Kind::mapping;
    for (std::string_view l : lines) e.console_lines.emplace_back(l);
    e.console_lines.emplace_back("Programm canceled");
    return e;
}

} // namespace

InputResult<DataMapping> scan_tma_data_file(std::string_view data, const std::string& data_name) {
    DataMapping m;
    TextLines source(data);
    std::string_view line;
    std::int64_t rows = 0;
    m.columns = 1; // an empty file: one field more than its (no) TABs
    while (source.next_line(line)) {
        if (auto error = check_text_line(line, rows + 1, data_name)) return std::move(*error);
        if (rows == 0) {
            drop_byte_order_mark(line);
            // TABs are not blanks, so every TAB of the line lies before its last non-blank.
            const auto tabs = std::count(line.begin(), line.end(), '\t');
            if (tabs >= std::numeric_limits<std::int32_t>::max())
                return content_error(data_name, 1, 0, "too many columns");
            m.columns = static_cast<std::int32_t>(1 + tabs);
        }
        if (++rows > std::numeric_limits<std::int32_t>::max())
            return content_error(data_name, 0, 0, "too many lines");
    }
    m.rows = static_cast<std::int32_t>(rows);
    return m;
}

InputResult<DataMapping> map_tma_data_file(DataMapping m, std::string_view mapping) {
    if (mapping.empty()) return mapping_error({"Error in mapping file"});
    std::string_view line = mapping.substr(0, mapping.find('\n'));
    drop_byte_order_mark(line);

    const auto tabs = std::count(line.begin(), line.end(), '\t');
    if (tabs == 0)
        return mapping_error({"Error in mapping file:",
                              "Mapping is supposed to be tab-separated, but no tabs were found"});
    // Checked before anything is read, so nothing is ever stored beyond the 100 entries.
    if (tabs - 1 > mapping_capacity)
        return mapping_error({"Error in mapping file: more than 100 markers"});
    m.n = static_cast<std::int32_t>(tabs - 1);
    m.MAPPING.fill(0);

    // Only the mapping line is available: values missing at its end are a read failure.
    std::string header_flag = " ";
    std::string names_flag = " ";
    std::vector<ReadItem> items{text_item(header_flag, 1), text_item(names_flag, 1)};
    for (std::int32_t k = 0; k < m.n; ++k)
        items.push_back(whole_item(m.MAPPING[static_cast<std::size_t>(k)]));
    TextLines source(line);
    if (read_list(source, items) != ReadResult::ok) return mapping_error({"Error in mapping file"});

    switch (header_flag[0]) {
    case 'Y':
    case 'y':
        m.lines = m.rows - 1;
        break;
    case 'N':
    case 'n':
        m.lines = m.rows;
        break;
    default:
        return mapping_error({"Error in mapping file: Illegal header specification"});
    }
    switch (names_flag[0]) {
    case 'Y':
    case 'y':
        m.factors = m.columns - 1;
        break;
    case 'N':
    case 'n':
        m.factors = m.columns;
        break;
    default:
        return mapping_error({"Error in mapping file: Illegal line names specification"});
    }

    // Every entry must name a value column (1 ... factors), and a data file without lines, or
    // without the header line the mapping announces, fits no mapping.
    const auto entries = std::span(m.MAPPING).first(static_cast<std::size_t>(m.n));
    const bool entries_fit = std::all_of(entries.begin(), entries.end(),
                                         [&](std::int32_t c) { return c >= 1 && c <= m.factors; });
    if (m.n > m.factors || !entries_fit || m.rows < 1 || m.lines < 0)
        return mapping_error({"Mapping does not fit the data file"});
    return m;
}

InputResult<DataMapping> map_tma_data_file(std::string_view data, const std::string& data_name,
                                           std::string_view mapping) {
    InputResult<DataMapping> scanned = scan_tma_data_file(data, data_name);
    if (!scanned.ok()) return scanned;
    return map_tma_data_file(scanned.value(), mapping);
}

} // namespace varandel
