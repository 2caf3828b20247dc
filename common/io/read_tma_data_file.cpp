#include "io/read_tma_data_file.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "io/input_file.h"
#include "io/value_reader.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// A cell's text as it stands in the file, in quotes and shortened for a message.
std::string shown(std::string_view text) {
    constexpr std::size_t limit = 60;
    std::string quoted(1, '\'');
    return quoted.append(text.substr(0, limit)).append(text.size() > limit ? "'..." : "'");
}

// A value in its own quotes (a quoted value keeps its marks), shortened for a message.
std::string shown(const LineValue& v) {
    if (v.kind != ValueKind::quoted) return shown(v.raw);
    constexpr std::size_t limit = 60;
    std::string text(1, v.quote);
    text.append(v.raw.substr(0, limit)).append(1, v.quote);
    return text.append(v.raw.size() > limit ? "..." : "");
}

std::string lower_case(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return lower;
}

bool is_nan_or_infinity_word(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    const std::string lower = lower_case(t);
    return lower == "nan" || lower == "inf" || lower == "infinity";
}

std::string_view trimmed(std::string_view cell) {
    const auto first = cell.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return cell.substr(first, cell.find_last_not_of(' ') - first + 1);
}

const char* const skip_hint = "give --missing skip to leave out the lines with missing values";

// The data text line by line, each line taken apart at its TABs. A fault ends the read: `error`
// then holds it, and the caller stops at the first call that returns false.
struct LineReader {
    const std::string& name;
    TextLines source;
    std::string_view line;
    std::int64_t number = 0; // of the line last read
    std::vector<std::string_view> cells;
    std::vector<std::string> column_names; // the header line's cells, when there is one
    LineValues values;
    std::optional<InputError> error;

    // The next line, in cells; it must have exactly `columns` of them (empty cells beyond the
    // last column are nothing, as a TAB at the end of one line).
    bool next(std::int32_t columns) {
        ++number;
        if (!source.next_line(line))
            return fail(0, "the file ended early; it has fewer lines than when the job started");
        if (number == 1) drop_byte_order_mark(line);
        line = without_carriage_return(line);
        split_cells(line, cells);
        const auto wanted = static_cast<std::size_t>(columns);
        while (cells.size() > wanted && trimmed(cells.back()).empty()) cells.pop_back();
        if (cells.size() == wanted) return true;
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            return fail(0, "a blank line among the data lines; remove it (blank lines are left "
                           "alone only at the end of the file)");
        return fail(0, count_reason(columns));
    }

    std::string count_reason(std::int32_t columns) {
        std::string reason =
            std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") + " found, " +
            std::to_string(columns) + " expected (one per TAB-separated column of the first line)";
        // A short line whose cells hold several values each was meant with other separators.
        for (const std::string_view cell : cells) {
            split_line(cell, values, 2);
            if (cells.size() > static_cast<std::size_t>(columns) || values.count < 2) continue;
            reason += "; " + shown(trimmed(cell)) + " holds " + std::to_string(values.count) +
                      " values, but a cell holds one";
            break;
        }
        return reason + "; separate the cells of a line by single TABs (two TABs in a row make "
                        "an empty cell)";
    }

    bool fail(std::int32_t column, std::string reason, std::string_view cell = {}) {
        error = content_error(name, number, column, std::move(reason));
        error->cell = std::string(cell);
        if (column > 0 && static_cast<std::size_t>(column) <= column_names.size())
            error->column_name = column_names[static_cast<std::size_t>(column - 1)];
        return false;
    }

    // The number in marker cell `column` of the current line. False with `error` when the cell
    // is at fault; false without it when the cell holds no value (`missing` then says why).
    bool number_at(std::int32_t column, float& x, std::string& missing) {
        const std::string_view cell = cells[static_cast<std::size_t>(column - 1)];
        const std::string_view text = trimmed(cell);
        if (text.empty()) {
            missing = "an empty cell where a number is expected";
            return false;
        }
        // The longest missing-value text, "n.d.", is 4 characters, 6 in quotes.
        if (text.size() <= 6 &&
            (text[0] == '\'' || text[0] == '"' ? missing_value_text(cell_text(text))
                                               : missing_value_text(text))) {
            missing = shown(text) + " marks a missing value";
            return false;
        }
        split_line(cell, values, 2);
        if (!values.values.empty() && values.values[0].kind == ValueKind::malformed)
            return fail(column,
                        std::string(values.values[0].problem) + ": " +
                            std::string(text.substr(0, 60)) + (text.size() > 60 ? "..." : ""),
                        text);
        if (values.slash &&
            line.substr(slash_in(cell) + 1).find_first_not_of(" \t") != std::string_view::npos)
            return fail(column,
                        shown(text) + ": a slash ends the values of a line, so the text after it "
                                      "would be dropped; write one number per cell",
                        text);
        if (values.count > 1) return fail(column, split_reason(text), text);
        if (values.count == 0) return fail(column, shown(text) + " is not a number", text);
        const LineValue& v = values.values[0];
        if (v.kind == ValueKind::empty) {
            missing = shown(text) + " holds no value";
            return false;
        }
        RealStatus status;
        if (v.kind == ValueKind::text) {
            status = parse_real(v.raw, x);
        } else {
            // A quoted cell holds the text of its number.
            const std::string quoted_text = v.text();
            const std::string_view number = trimmed(quoted_text);
            status = number.empty() ? RealStatus::not_a_number : parse_real(number, x);
        }
        if (status == RealStatus::out_of_range)
            return fail(column, shown(v) + " is outside the single-precision range", v.raw);
        if (status != RealStatus::ok)
            return fail(column,
                        shown(v) + " is not a number" +
                            (is_nan_or_infinity_word(v.raw)
                                 ? " (not-a-number and infinity values are not accepted)"
                                 : ""),
                        v.raw);
        return true;
    }

    // Where in `line` the slash stands that ended the values of `cell`: after the last value
    // that has text (a quoted value may hold slashes), else the first of the cell.
    std::size_t slash_in(std::string_view cell) const {
        std::size_t from = 0;
        for (const LineValue& v : values.values) {
            if (v.raw.data() == nullptr) continue;
            from = static_cast<std::size_t>(v.raw.data() + v.raw.size() - cell.data()) +
                   (v.kind == ValueKind::quoted ? 1 : 0);
        }
        return static_cast<std::size_t>(cell.data() - line.data()) + cell.find('/', from);
    }

    // Why a cell that gives several values by the value rules is refused.
    std::string split_reason(std::string_view text) const {
        const std::string count = std::to_string(values.count) + " values";
        const auto& v = values.values;
        if (v.size() >= 2 && v[0].raw.data() == v[1].raw.data() &&
            text.find('*') != std::string_view::npos)
            return shown(text) + " stands for " + count +
                   " (a repeat count), but a cell holds one; write the value into each cell";
        if (text.find(',') != std::string_view::npos)
            return shown(text) + " holds " + count +
                   " separated by a comma; write decimal numbers with a decimal point (1.5, not "
                   "1,5)";
        return shown(text) + " holds " + count +
               " separated by a blank; write one number per cell, without blanks inside";
    }
};

} // namespace

bool missing_value_text(std::string_view text) {
    constexpr std::string_view marks[] = {"na", "n/a", "nan", "n.d.", "-", "."};
    for (const std::string_view mark : marks) {
        if (text.size() != mark.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < mark.size() && same; ++i)
            same = (text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]) == mark[i];
        if (same) return true;
    }
    return false;
}

InputResult<DataFileRead> read_tma_data_file(std::string_view data, const std::string& data_name,
                                             const DataMapping& mapping, MissingValues missing,
                                             Table<std::string>& HEADER, Table<float>& RAWDATA) {
    const std::int32_t n = mapping.n;
    const std::int32_t lines = mapping.lines;
    // The caller's tables and record must agree; past this point the loops index them unchecked.
    if (n < 0 || n > mapping_capacity || lines < 0 || lines > mapping.rows || mapping.columns < 1 ||
        HEADER.size() != static_cast<std::size_t>(n) || RAWDATA.rows() != lines ||
        RAWDATA.cols() != n)
        throw std::invalid_argument("read_tma_data_file: tables do not match the mapping");
    std::vector<std::int32_t> fields(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t f = marker_field(mapping, k);
        if (mapping.MAPPING[static_cast<std::size_t>(k - 1)] < 1 || f > mapping.columns)
            throw std::invalid_argument("read_tma_data_file: a marker outside the data columns");
        fields[static_cast<std::size_t>(k - 1)] = f;
    }

    DataFileRead read;
    read.names.resize(static_cast<std::size_t>(n));
    std::string* names = HEADER.data();
    for (std::int32_t k = 0; k < n; ++k) names[k].assign(marker_name_width, ' ');

    LineReader reader{data_name,   TextLines(without_trailing_blank_lines(data)), {}, 0, {}, {}, {},
                      std::nullopt};
    if (lines < mapping.rows) {
        if (!reader.next(mapping.columns)) {
            reader.error->header_line = true;
            return std::move(*reader.error);
        }
        for (const std::string_view cell : reader.cells)
            reader.column_names.push_back(cell_text(cell));
        for (std::size_t k = 0; k < fields.size(); ++k) {
            read.names[k] = reader.column_names[static_cast<std::size_t>(fields[k] - 1)];
            names[k] = left_text(read.names[k], marker_name_width);
        }
    }
    float* values = RAWDATA.data();
    std::string why_missing;
    for (std::int32_t i = 0; i < lines; ++i) {
        if (!reader.next(mapping.columns)) return std::move(*reader.error);
        bool left_out = false;
        for (std::int32_t k = 0; k < n; ++k) {
            float x = 0.0f;
            std::string missing_reason;
            if (reader.number_at(fields[static_cast<std::size_t>(k)], x, missing_reason)) {
                values[static_cast<std::size_t>(k) * static_cast<std::size_t>(lines) +
                       static_cast<std::size_t>(read.lines)] = x;
                continue;
            }
            if (reader.error) return std::move(*reader.error);
            if (missing == MissingValues::refuse) {
                const std::int32_t column = fields[static_cast<std::size_t>(k)];
                reader.fail(column, missing_reason + "; fill it in, or " + skip_hint,
                            trimmed(reader.cells[static_cast<std::size_t>(column - 1)]));
                return std::move(*reader.error);
            }
            left_out = true;
        }
        if (left_out)
            read.left_out.push_back(reader.number);
        else
            ++read.lines;
    }
    return read;
}

} // namespace varandel
