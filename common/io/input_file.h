// The details every reader of the input text files shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A content error of the file `name` at `line` (0: none) and `column` (0: none).
InputError content_error(const std::string& name, std::int64_t line, std::int32_t column,
                         std::string reason);

} // namespace varandel
