/*
 * Walks the data text line by line to find layouts that no mapping can fit: a first line with
 * commas or semicolons but no TAB, or a TAB at the end of every line. Blank lines at the end are
 * cut off first. The first line loses its byte-order mark, and each line loses its trailing
 * carriage returns, before the tests run.
 */
#include "io/data_layout.h"

#include <algorithm>

#include "io/input_file.h"
#include "io/value_reader.h"

namespace varandel {

std::optional<InputError> data_layout_error(std::string_view data, const std::string& data_name) {
    TextLines lines(without_trailing_blank_lines(data));
    std::string_view line;
    std::int64_t number = 0;
    while (lines.next_line(line)) {
        ++number;
        if (number == 1) drop_byte_order_mark(line);
        line = without_carriage_return(line);
        // Only the first line decides the separator question. A first line with a TAB goes on to
        // the trailing-TAB test, and a first line with no TAB, comma or semicolon is taken as a
        // one-column file.
        if (number == 1 && line.find('\t') == std::string_view::npos) {
            const auto commas = std::count(line.begin(), line.end(), ',');
            const auto semicolons = std::count(line.begin(), line.end(), ';');
            if (commas + semicolons == 0) return std::nullopt;
            // Commas win a tie, so a line with two commas and two semicolons is reported as
            // "commas".
            return content_error(
                data_name, 1, 0,
                std::string("the first line has no TAB, but ") +
                    (commas >= semicolons ? "commas" : "semicolons") +
                    ": the file seems to be saved with " +
                    (commas >= semicolons ? "commas" : "semicolons") +
                    " between the columns (a CSV export); save it as tab-delimited text "
                    "(in a spreadsheet: Save As, file type \"Text (tab-delimited)\")");
        }
        // One line that does not end with a TAB clears the file, so reaching the end of the loop
        // means every line ended with one.
        if (!line.ends_with('\t')) return std::nullopt;
    }
    // Empty or all-blank text has no lines and is not reported here.
    if (number == 0) return std::nullopt;
    return content_error(data_name, 0, 0,
                         "every line ends with a TAB, which makes an empty last column; remove the "
                         "TAB at the end of the lines (save the file again without the empty "
                         "column)");
}

} // namespace varandel
