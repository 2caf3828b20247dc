#include "settings/numeric_argument.h"

#include <optional>
#include <string>

#include "console/run_stop.h"
#include "io/value_reader.h"

namespace varandel {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// '1,000', '12 500 000', "1'000": digit groups of three after the first, joined by one kind of
// separator, as a number is written for reading; the number meant, if it fits.
std::optional<std::int32_t> grouped_number(std::string_view text) {
    std::string digits;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) digits += text[i++];
    const auto run = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
        return i - start;
    };
    const std::size_t lead = run();
    if (lead < 1 || lead > 3 || i == text.size()) return std::nullopt;
    const char separator = text[i];
    if (separator != ',' && separator != ' ' && separator != '\'' && separator != '_')
        return std::nullopt;
    while (i < text.size()) {
        if (text[i++] != separator || run() != 3) return std::nullopt;
    }
    std::int32_t value = 0;
    if (!parse_whole_number(digits, value)) return std::nullopt;
    return value;
}

} // namespace

std::int32_t numeric_argument(std::string_view text, std::string_view what,
                              std::string_view range) {
    std::int32_t value = 0;
    if (parse_whole_number(trimmed(text), value)) return value;
    const std::string start = "varandel: " + std::string(what) + ": '" + std::string(text) + "'";
    std::int32_t read = 0;
    if (!read_whole_number(text, read))
        throw RunStop(exit_usage_error, start + " is not a whole number" +
                                            (range.empty() ? "" : " " + std::string(range)));
    // Earlier versions took the first number and dropped the rest without a word: a job of
    // another size than the one asked for.
    const std::optional<std::int32_t> meant = grouped_number(trimmed(text));
    throw RunStop(exit_usage_error,
                  start + " holds more than a number; write " +
                      (meant ? std::to_string(*meant) : std::string("one whole number")) +
                      " (the value rules would read it as " + std::to_string(read) + ")");
}

} // namespace varandel
