// The details every reader of the input text files shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_error.h"

namespace varandel {

// An error when line `number` of the file `name` cannot be meant as text: a NUL byte (a binary
// file, or text saved as UTF-16), or a carriage return inside the line (a file whose lines end
// with a carriage return alone, which reads as one long line). A carriage return at the end of a
// line (CR LF line ends) is fine.
std::optional<InputError> check_text_line(std::string_view line, std::int64_t number,
                                          const std::string& name);

// The error for a NUL byte in line `line` of the file `name`.
InputError nul_byte_error(const std::string& name, std::int64_t line);

// Removes a UTF-8 byte-order mark from the start of a file's first line.
void drop_byte_order_mark(std::string_view& first_line);

// The text without the blank lines at its end (nothing but blanks, TABs and carriage returns):
// they hold no data, so they are not lines of the file for the readers.
std::string_view without_trailing_blank_lines(std::string_view text);

// The line without the carriage returns at its end (CR LF line ends).
std::string_view without_carriage_return(std::string_view line);

// The TAB-separated cells of `line` (carriage returns at its end already removed); `cells` is
// reused. A line without a TAB is one cell.
void split_cells(std::string_view line, std::vector<std::string_view>& cells);

// The text of a name cell: the blanks around it removed, and a pair of apostrophes or quotation
// marks around it removed (a doubled mark inside stands for one). Everything else is kept.
std::string cell_text(std::string_view cell);

// A content error of the file `name` at `line` (0: none) and `column` (0: none).
InputError content_error(const std::string& name, std::int64_t line, std::int32_t column,
                         std::string reason);

} // namespace varandel
