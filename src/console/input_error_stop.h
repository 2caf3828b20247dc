// The one place where an input error becomes what the user sees: console lines or a message for
// standard error, and the exit status; also the data file's notes on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "io/input_error.h"

namespace varandel {

// The message for standard error ("varandel: data.txt, line 3, column 2 \"CD8\": ..."); for a
// mapping error, whose lines go to the console, its detail.
std::string input_error_message(const InputError& error);

// Writes a mapping error's lines to `console` and ends the run with status 1 (RunStop carrying
// the message for standard error).
[[noreturn]] void stop_on_input_error(const InputError& error, std::ostream& console);

// Ends the run with status 1 when the data file holds too few data lines for a correlation:
// `lines` of them, after `left_out` were left out for missing values.
[[noreturn]] void stop_on_too_few_lines(const std::string& infile, std::int32_t lines,
                                        std::size_t left_out);

// The note for standard error on the data lines that --missing skip left out (`numbers`: their
// line numbers in the file, at least one).
std::string left_out_message(const std::string& infile, const std::vector<std::int64_t>& numbers);

} // namespace varandel
