/*
 * Small text helpers shared by the readers: they test that a line is text, trim byte-order marks,
 * trailing blank lines and carriage returns, split a line into TAB cells, unquote name cells and
 * build content errors. The trimming and splitting helpers return string_views into the caller's
 * text, so their results live only as long as that text.
 */
#include "io/input_file.h"

#include <utility>

namespace varandel {

InputError nul_byte_error(const std::string& name, std::int64_t line) {
    return content_error(name, line, 0,
                         "a NUL byte: this is not a plain text file (a binary file, or text "
                         "saved as UTF-16 \"Unicode text\"); save the data as TAB-separated "
                         "plain text");
}

std::optional<InputError> check_text_line(std::string_view line, std::int64_t number,
                                          const std::string& name) {
    // A NUL byte is reported before any carriage-return problem in the same line.
    if (line.find('\0') != std::string_view::npos) return nul_byte_error(name, number);
    // Carriage returns at the end of the line are white space (CR LF line ends).
    const auto end = line.find_last_not_of('\r');
    // `end` is the last byte that is not a CR, and only the bytes before it are searched. For
    // "a\rb\r\r", end is 2 and "a\r" holds a CR, so it is an error. A line made only of CRs gives
    // npos and passes.
    if (end != std::string_view::npos && line.substr(0, end).find('\r') != std::string_view::npos)
        return content_error(name, number, 0,
                             "a carriage return inside the line: the file's lines seem to end "
                             "with a carriage return alone (old Macintosh text), which makes the "
                             "file one long line; save it with line feed (or carriage return + "
                             "line feed) line ends");
    return std::nullopt;
}

void drop_byte_order_mark(std::string_view& first_line) {
    if (first_line.starts_with("\xEF\xBB\xBF")) first_line.remove_prefix(3);
}

std::string_view without_trailing_blank_lines(std::string_view text) {
    // Blanks here are spaces, TABs, CRs and LFs. The cut keeps everything up to and including the
    // LF after the last non-blank byte, so "a\tb\n \n\n" becomes "a\tb\n". With no LF after that
    // byte the text is kept whole, trailing blanks included.
    const auto last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return {};
    const auto lf = text.find('\n', last);
    return lf == std::string_view::npos ? text : text.substr(0, lf + 1);
}

std::string_view without_carriage_return(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

void split_cells(std::string_view line, std::vector<std::string_view>& cells) {
    cells.clear();
    for (;;) {
        // Each TAB adds one cell: "a\t" gives "a" and "", and an empty line gives one empty cell.
        const auto tab = line.find('\t');
        cells.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return;
        line.remove_prefix(tab + 1);
    }
}

std::string cell_text(std::string_view cell) {
    // Only spaces are trimmed here, not TABs or other white space.
    const auto first = cell.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    cell = cell.substr(first, cell.find_last_not_of(' ') - first + 1);
    const char q = cell.front();
    // A one-byte cell such as "'" and a cell with unmatched marks are returned as they stand.
    if (cell.size() < 2 || (q != '\'' && q != '"') || cell.back() != q) return std::string(cell);
    std::string text;
    const std::string_view inner = cell.substr(1, cell.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        text.push_back(inner[i]);
        // A doubled mark collapses into one, so 'it''s' becomes it's. A lone mark inside the text
        // is kept.
        if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
    }
    return text;
}

InputError content_error(const std::string& name, std::int64_t line, std::int32_t column,
                         std::string reason) {
    InputError e;
    e.kind = InputError::Kind::content;
    e.file = name;
    e.line = line;
    e.column = column;
    e.reason = std::move(reason);
    return e;
}

} // namespace varandel
