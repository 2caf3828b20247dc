/*
 * Turns an InputError into its standard-error text, and builds the note and the stop for data
 * files with skipped or too few lines. The stop functions throw RunStop with exit_input_error and
 * leave printing the message to the code that catches it.
 */
#include "console/input_error_stop.h"

#include <algorithm>
#include <string_view>

#include "console/console_text.h"
#include "console/run_stop.h"

namespace varandel {

std::string input_error_message(const InputError& e) {
    switch (e.kind) {
    case InputError::Kind::mapping:
        // A mapping error without a reason yields an empty message, so its RunStop carries none;
        // with a reason it falls through to the located form below.
        if (e.reason.empty()) return {};
        break;
    case InputError::Kind::cannot_open:
    case InputError::Kind::cannot_read:
        return "varandel: cannot " +
               std::string(e.kind == InputError::Kind::cannot_open ? "open " : "read ") + e.role +
               " '" + e.file + "': " + e.reason;
    case InputError::Kind::content:
        break;
    }
    std::string text = "varandel: " + e.file;
    if (e.line > 0) text += ", line " + std::to_string(e.line);
    if (e.header_line) text += " (header line)";
    if (e.column > 0) text += ", column " + std::to_string(e.column);
    if (e.column > 0 && !e.column_name.empty()) {
        // A name longer than 60 characters is cut to 60 and ends in "..." inside the quotes.
        constexpr std::size_t limit = 60;
        text += " \"" + e.column_name.substr(0, limit) +
                (e.column_name.size() > limit ? "...\"" : "\"");
    }
    return text + ": " + e.reason;
}

void stop_on_input_error(const InputError& error, std::ostream& console) {
    for (const std::string& line : error.console_lines) write_messages(console, {line});
    throw RunStop(exit_input_error, input_error_message(error));
}

// A correlation needs two data lines; with fewer every one would be a random value.
[[noreturn]] void stop_on_too_few_lines(const std::string& infile, std::int32_t lines,
                                        std::size_t left_out) {
    std::string text = "varandel: " + infile;
    // left_out is checked first: 1 line after 3 were left out reads "1 data line remains after 3
    // were left out for missing values".
    if (left_out > 0)
        text += ": " + std::to_string(lines) +
                (lines == 1 ? " data line remains" : " data lines remain") + " after " +
                std::to_string(left_out) + (left_out == 1 ? " was" : " were") +
                " left out for missing values";
    else if (lines == 1)
        text += " has 1 data line";
    else
        text += " has no data lines (a header line does not count)";
    throw RunStop(exit_input_error, text + "; the correlations need at least 2");
}

// "varandel: data.txt: 3 data lines left out for missing values (--missing skip): lines 4, 7
// and 9", the first ten line numbers shown.
std::string left_out_message(const std::string& infile, const std::vector<std::int64_t>& numbers) {
    constexpr std::size_t shown = 10;
    std::string text = "varandel: " + infile + ": " + std::to_string(numbers.size()) +
                       (numbers.size() == 1 ? " data line" : " data lines") +
                       " left out for missing values (--missing skip): line" +
                       (numbers.size() == 1 ? " " : "s ");
    const std::size_t listed = std::min(numbers.size(), shown);
    for (std::size_t i = 0; i < listed; ++i) {
        // "and" comes before a number only when that number is the last of all; with 12 numbers,
        // the ten shown are joined by commas and "and 2 more" follows.
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    if (numbers.size() > listed)
        text += " and " + std::to_string(numbers.size() - listed) + " more";
    return text;
}

} // namespace varandel
