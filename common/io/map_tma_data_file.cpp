/*
 * Turns a data file and a one-line mapping into a DataMapping. scan_tma_data_file counts the data
 * lines and the first line's fields. map_tma_data_file then reads the mapping's two Y/N flags and
 * one value-column entry per marker, given by number or by header name, and checks them against
 * that size. Each failed check returns a mapping error with fixed console lines and a detail,
 * built by the helpers here, that points at the entry and field at fault. The four-argument
 * overload runs both steps and lets a data-layout fault become the detail when the mapping does
 * not fit.
 */
#include "io/map_tma_data_file.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "io/data_layout.h"
#include "io/input_file.h"
#include "io/mapping_names.h"
#include "io/value_reader.h"

namespace varandel {

namespace {

// Every console message ends with the "Programm canceled" line, while `file` and `detail` carry
// what goes to standard error.
InputError mapping_error(std::initializer_list<std::string_view> lines, const std::string& file,
                         std::string detail) {
    InputError e;
    e.kind = InputError::Kind::mapping;
    for (std::string_view l : lines) e.console_lines.emplace_back(l);
    e.console_lines.emplace_back("Programm canceled");
    e.file = file;
    e.reason = std::move(detail);
    return e;
}

// The TAB-separated field (from 1) of `line` in which the value `v` stands.
std::int64_t field_of(std::string_view line, const LineValue& v) {
    // `v.raw` must be a view into `line` itself: its offset from the start of the line gives the
    // TABs before it. For "Y\tN\t3", the value 3 sits at offset 4 after two TABs, so it is field
    // 3.
    const auto at = static_cast<std::size_t>(v.raw.data() - line.data());
    return 1 + std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), '\t');
}

// "entry 3 (field 5)": marker entry k (from 1) and where it stands.
std::string entry_place(std::string_view line, const LineValues& values, std::int32_t k) {
    std::string place = "entry " + std::to_string(k);
    // Values 0 and 1 are the flags, so entry 1 sits at index 2. The field is added only when the
    // value exists and is not empty.
    const auto index = static_cast<std::size_t>(k + 1); // after the two flags
    if (index < values.values.size() && values.values[index].kind != ValueKind::empty)
        place += " (field " + std::to_string(field_of(line, values.values[index])) + ")";
    return place;
}

std::string no_tab_detail(std::string_view line) {
    const std::string needs = "the header flag, the line-names flag and the value column of each "
                              "marker";
    // A line of nothing but blanks, TABs and CRs counts as blank.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return "the first line is blank; it needs " + needs + ", separated by TABs";
    // The first match in the order comma, semicolon, blank decides the message, so "Y N,3" is
    // reported as commas.
    const char* separator = line.find(',') != std::string_view::npos   ? "commas"
                            : line.find(';') != std::string_view::npos ? "semicolons"
                            : line.find(' ') != std::string_view::npos ? "blanks"
                                                                       : nullptr;
    if (!separator)
        return "the line " + quoted_mapping_value(line) + " has no TAB; separate " + needs +
               " by TABs";
    return "the line " + quoted_mapping_value(line) + " holds " + separator +
           " where TABs are expected; separate " + needs + " by TABs";
}

// Why the values of the mapping line could not be read: the first value that is malformed or
// not a whole number, or the entries that are missing.
std::string read_failure_detail(std::string_view line, std::int32_t n) {
    LineValues values;
    // At most n + 2 values are split off: the two flags and the n entries.
    split_line(line, values, static_cast<std::size_t>(n) + 2);
    for (std::size_t i = 0; i < values.values.size(); ++i) {
        const LineValue& v = values.values[i];
        if (v.kind == ValueKind::empty) continue; // the item keeps what it held
        const std::string field = "field " + std::to_string(field_of(line, v));
        if (v.kind == ValueKind::malformed)
            return field + ": " + v.problem + ": " + std::string(v.raw.substr(0, 40)) +
                   (v.raw.size() > 40 ? "..." : "");
        std::int32_t number = 0;
        // The flags are only checked for being malformed. From index 2 on a value must be text
        // that parses as a whole number, and index i is entry i - 1.
        if (i >= 2 && (v.kind != ValueKind::text || !parse_whole_number(v.raw, number)))
            return "entry " + std::to_string(i - 1) + " (" + field +
                   "): " + quoted_mapping_value(v.text()) +
                   " is not a whole number (the number of a value column)";
    }
    // The count, less the two flags, never drops below 0. For example, a count of 3 with n = 4
    // gives "4 entries expected ..., 1 found".
    const std::int64_t found = std::max<std::int64_t>(0, values.count - 2);
    std::string detail = std::to_string(n) +
                         " entries expected (one per TAB after the line-names "
                         "flag), " +
                         std::to_string(found) + " found";
    // A trailing TAB is pointed out because it is a likely cause of a wrong entry count.
    if (without_carriage_return(line).ends_with('\t')) detail += "; the line ends with a TAB";
    return detail;
}

std::string flag_detail(std::string_view line, std::size_t index, const char* flag,
                        const char* yes) {
    LineValues values;
    split_line(line, values, 2);
    // A flag that is missing from the line is shown as ''.
    const std::string text = index < values.values.size() ? values.values[index].text() : "";
    return std::string("the ") + flag + " flag is " + quoted_mapping_value(text) +
           "; it must start with Y (" + yes + ") or N";
}

// Why the mapping does not fit the data file's size.
std::string fit_detail(const DataMapping& m, std::string_view line) {
    // An empty data file is reported before any entry is looked at.
    if (m.rows < 1) return "the data file is empty";
    LineValues values;
    split_line(line, values, static_cast<std::size_t>(m.n) + 2);
    std::string columns =
        std::to_string(m.factors) + (m.factors == 1 ? " value column" : " value columns");
    // With a line-names column, 5 columns give "4 value columns (5 columns, the first of them line
    // names)".
    if (m.factors < m.columns)
        columns += " (" + std::to_string(m.columns) + " columns, the first of them line names)";
    // The first entry that is missing, empty, below 1 or above `factors` is reported. Only when
    // every entry lies in range is the entry count itself the fault.
    for (std::int32_t k = 1; k <= m.n; ++k) {
        const std::int32_t c = m.MAPPING[static_cast<std::size_t>(k - 1)];
        const auto index = static_cast<std::size_t>(k + 1);
        if (index >= values.values.size())
            return "entry " + std::to_string(k) + " is missing: a slash ends the line before it";
        if (values.values[index].kind == ValueKind::empty)
            return "entry " + std::to_string(k) + " is left empty";
        if (c < 1)
            return entry_place(line, values, k) + " is " + std::to_string(c) +
                   "; value columns are numbered from 1";
        if (c > m.factors)
            return entry_place(line, values, k) + " is " + std::to_string(c) +
                   ", but the data file has " + columns;
    }
    return std::to_string(m.n) + " entries, but the data file has " + columns;
}

} // namespace

InputResult<DataMapping> scan_tma_data_file(std::string_view data, const std::string& data_name) {
    DataMapping m;
    TextLines source(without_trailing_blank_lines(data));
    std::string_view line;
    std::int64_t rows = 0;
    // Empty text leaves `columns` at 1 and `rows` at 0.
    m.columns = 1; // an empty file: one field more than its (no) TABs
    while (source.next_line(line)) {
        // Every line is checked as text, numbered from 1, before anything is counted.
        if (auto error = check_text_line(line, rows + 1, data_name)) return std::move(*error);
        if (rows == 0) {
            // The mark is dropped only from the first line, before its TABs are counted, because
            // only the first line sets `columns`.
            drop_byte_order_mark(line);
            // TABs are not blanks, so every TAB of the line lies before its last non-blank.
            const auto tabs = std::count(line.begin(), line.end(), '\t');
            // This bound keeps 1 + tabs within int32.
            if (tabs >= std::numeric_limits<std::int32_t>::max())
                return content_error(data_name, 1, 0, "too many columns");
            m.columns = static_cast<std::int32_t>(1 + tabs);
        }
        // `rows` is tested after the increment, so a file with more lines than int32 can hold is
        // refused before the cast below.
        if (++rows > std::numeric_limits<std::int32_t>::max())
            return content_error(data_name, 0, 0, "too many lines");
    }
    m.rows = static_cast<std::int32_t>(rows);
    return m;
}

InputResult<DataMapping> map_tma_data_file(DataMapping m, std::string_view mapping,
                                           const std::string& mapping_name,
                                           std::string_view header_line) {
    // Only a mapping of zero bytes takes this path; a mapping made only of white space goes on to
    // the TAB test.
    if (mapping.empty())
        return mapping_error({"Error in mapping file"}, mapping_name,
                             "the mapping file is empty; it needs one line with the header flag, "
                             "the line-names flag and the value column of each marker, separated "
                             "by TABs");
    // Only the first line of the mapping counts; a CR at its end stays in `line`.
    std::string_view line = mapping.substr(0, mapping.find('\n'));
    drop_byte_order_mark(line);

    // One TAB separates the two flags and each further TAB adds one entry: "Y\tN\t3\t5" has 3 TABs
    // and 2 entries.
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    if (tabs == 0)
        return mapping_error({"Error in mapping file:",
                              "Mapping is supposed to be tab-separated, but no tabs were found"},
                             mapping_name, no_tab_detail(without_carriage_return(line)));
    // Checked before anything is read, so nothing is ever stored beyond the 100 entries.
    if (tabs - 1 > mapping_capacity)
        return mapping_error({"Error in mapping file: more than 100 markers"}, mapping_name,
                             std::to_string(tabs - 1) +
                                 " entries (one per TAB after the line-names flag), at most 100");
    m.n = static_cast<std::int32_t>(tabs - 1);
    // Entries start at 0, which is below every valid value column, so an entry that is never set
    // fails the fit check.
    m.MAPPING.fill(0);

    // Only the mapping line is available: values missing at its end are a read failure.
    std::string header_flag = " ";
    // A blank is neither Y nor N, so a flag that keeps this value is rejected by the switches
    // below.
    std::string names_flag = " ";
    std::vector<ReadItem> items{text_item(header_flag, 1), text_item(names_flag, 1)};
    for (std::int32_t k = 0; k < m.n; ++k)
        items.push_back(whole_item(m.MAPPING[static_cast<std::size_t>(k)]));
    TextLines source(line);
    // A line that does not read as numbers may name its columns; numbers are read as ever.
    bool by_name = false;
    // When the full read fails, a fresh TextLines reads only the two flags again. Names are used
    // only if maps_by_name finds a name among the entries and those flags read.
    if (read_list(source, items) != ReadResult::ok) {
        TextLines flags_source(line);
        by_name = maps_by_name(line) &&
                  read_list(flags_source, std::span(items).first(2)) == ReadResult::ok;
        if (!by_name)
            return mapping_error({"Error in mapping file"}, mapping_name,
                                 read_failure_detail(line, m.n));
    }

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
        return mapping_error({"Error in mapping file: Illegal header specification"}, mapping_name,
                             flag_detail(line, 0, "header",
                                         "the data file's first line holds "
                                         "the names"));
    }
    switch (names_flag[0]) {
    case 'Y':
    case 'y':
        // With line names, the first column is no value column, so `factors` is one less than
        // `columns`.
        m.factors = m.columns - 1;
        break;
    case 'N':
    case 'n':
        m.factors = m.columns;
        break;
    default:
        return mapping_error({"Error in mapping file: Illegal line names specification"},
                             mapping_name,
                             flag_detail(line, 1, "line-names",
                                         "the data file's first column "
                                         "holds line names"));
    }

    // Names are resolved only after the flags, because the flags decide whether a header line
    // exists and whether its first cell is the line-names heading.
    if (by_name) {
        const auto entries = std::span(m.MAPPING).first(static_cast<std::size_t>(m.n));
        if (auto detail = resolve_mapping_names(line, header_line, m.lines < m.rows,
                                                m.factors < m.columns, entries))
            return mapping_error({"Error in mapping file"}, mapping_name, std::move(*detail));
    }

    // Every entry must name a value column (1 ... factors), and a data file without lines, or
    // without the header line the mapping announces, fits no mapping.
    const auto entries = std::span(m.MAPPING).first(static_cast<std::size_t>(m.n));
    const bool entries_fit = std::all_of(entries.begin(), entries.end(),
                                         [&](std::int32_t c) { return c >= 1 && c <= m.factors; });
    if (m.n > m.factors || !entries_fit || m.rows < 1 || m.lines < 0) {
        InputError e = mapping_error({"Mapping does not fit the data file"}, mapping_name,
                                     fit_detail(m, line));
        // `data_fit` tells the four-argument overload that a layout fault may replace this detail.
        e.data_fit = true;
        return e;
    }
    return m;
}

InputResult<DataMapping> map_tma_data_file(std::string_view data, const std::string& data_name,
                                           std::string_view mapping,
                                           const std::string& mapping_name) {
    InputResult<DataMapping> scanned = scan_tma_data_file(data, data_name);
    if (!scanned.ok()) return scanned;
    InputResult<DataMapping> mapped =
        map_tma_data_file(scanned.value(), mapping, mapping_name, data.substr(0, data.find('\n')));
    // A file laid out so that no mapping fits it: that is the detail worth telling.
    std::optional<InputError> layout = scanned.value().rows < 1
                                           ? content_error(data_name, 0, 0, "the file is empty")
                                           : data_layout_error(data, data_name);
    // The mapping's result stands when the layout is fine, or when the mapping failed for a reason
    // other than fit, such as a malformed mapping line.
    if (!layout || (!mapped.ok() && !mapped.error().data_fit)) return mapped;
    // The mapping fits, but the layout is at fault: the layout error is returned.
    if (mapped.ok()) return std::move(*layout);
    // When both fail, the mapping's kind, console lines and `data_fit` stay, and the layout's
    // file, line and reason replace the detail.
    InputError e = mapped.error();
    e.file = layout->file;
    e.line = layout->line;
    e.reason = layout->reason;
    return e;
}

} // namespace varandel
