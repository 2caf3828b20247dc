/*
 * Splits a fuzz input into a mapping text and a data text, runs the mapping reader on them and
 * checks what it returns against counts taken independently from the same texts. Every broken
 * expectation goes through finding, which prints and aborts, so the fuzzer keeps the input.
 * check_error judges a refused input by the kind of its error, and shown escapes bytes for the
 * messages. reference_real parses a real by the decimal grammar and strtof, so the targets have a
 * second reading to compare against.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varandel::fuzz {

namespace {

std::string_view first_line(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// Entries past n are listed only when non-zero, because those are the entries that make a mapping
// unsound.
std::string describe(const DataMapping& m) {
    std::string s = "rows " + std::to_string(m.rows) + ", columns " + std::to_string(m.columns) +
                    ", factors " + std::to_string(m.factors) + ", lines " +
                    std::to_string(m.lines) + ", n " + std::to_string(m.n) + ", MAPPING";
    for (std::int32_t k = 0; k < mapping_capacity; ++k) {
        if (k >= m.n && m.MAPPING[static_cast<std::size_t>(k)] == 0) continue;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of + here.
        s.append(1, ' ')
            .append(std::to_string(k + 1))
            .append(1, ':')
            .append(std::to_string(m.MAPPING[static_cast<std::size_t>(k)]));
    }
    return s;
}

} // namespace

InputParts split_input(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(bytes), size);
    // The separator's leading line feed belongs to it: "A\n--data--\nB" gives mapping "A" and data
    // "B", and with no separator the data part is an empty view.
    const std::size_t at = all.find(input_separator);
    if (at == std::string_view::npos) return {all, {}};
    return {all.substr(0, at), all.substr(at + input_separator.size())};
}

void finding(const std::string& what) {
    std::fprintf(stderr, "==fuzz finding== %s\n", what.c_str());
    std::fflush(stderr);
    // abort rather than exit, so that libFuzzer treats the finding as a crash and saves the input.
    std::abort();
}

std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 80)) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a "\x" in the message always marks an escaped
        // byte; a TAB, for example, shows as \x09.
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out.push_back(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        }
    }
    if (text.size() > 80) out += "...";
    return out;
}

// Grammar: an optional sign, digits with an optional point and fraction (at least one digit in
// all), then an optional E, e, D or d with an optional sign and at least one digit, and nothing
// after that. For example "1.5D3" becomes "1.5e3", which is 1500; ".5" passes and "." does not.
RealStatus reference_real(std::string_view text, float& value) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < n && digit(text[i]); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && digit(text[i]); ++i) ++digits;
    if (digits == 0) return RealStatus::not_a_number;
    std::string copy(text); // strtof knows no D exponent
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        // The copy has the same length as the text, so the exponent letter is replaced at the same
        // index.
        copy[i++] = 'e';
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < n && digit(text[i])) ++i;
        if (i == start) return RealStatus::not_a_number;
    }
    if (i != n) return RealStatus::not_a_number;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(copy.c_str(), &end);
    // Once the grammar has passed, strtof must take the whole copy.
    if (end != copy.c_str() + copy.size()) finding("strtof did not take \"" + shown(text) + "\"");
    // Only an overflow to infinity is out_of_range; an underflow also sets ERANGE but still gives
    // ok with the rounded value.
    if (errno == ERANGE && std::isinf(v)) return RealStatus::out_of_range;
    // On any failure the caller's value is left as it was.
    value = v;
    return RealStatus::ok;
}

void check_error(const InputError& error) {
    switch (error.kind) {
    case InputError::Kind::mapping:
        if (error.console_lines.empty() || error.console_lines.back() != "Programm canceled")
            finding("a mapping error whose lines do not end in \"Programm canceled\"");
        if (error.reason.empty() || (error.file != mapping_name && error.file != data_name))
            finding("a mapping error without its detail or file: " + error.reason);
        return;
    case InputError::Kind::cannot_open:
    case InputError::Kind::cannot_read:
        // finding never returns, so this case does not fall through into the content checks.
        finding("a file error on text in memory: " + error.reason);
    case InputError::Kind::content:
        break;
    }
    if (!error.console_lines.empty()) finding("a content error with console lines");
    if (error.reason.empty() || error.file != data_name)
        finding("a content error without its reason or file: " + error.reason);
    if (error.line < 0 || error.column < 0) finding("a content error at a negative place");
}

std::optional<DataMapping> checked_mapping(const InputParts& parts) {
    InputResult<DataMapping> mapped =
        map_tma_data_file(parts.data, data_name, parts.mapping, mapping_name);
    if (!mapped.ok()) {
        check_error(mapped.error());
        return std::nullopt;
    }
    const DataMapping& m = mapped.value();

    // What the mapping must say about the data file, counted independently.
    // Blank lines at the end (blanks, TABs, carriage returns) are no lines of the file.
    std::string_view data = parts.data;
    // The data is cut just after the line feed that ends the last line holding something other
    // than blanks: "1\t2\n \n\n" becomes "1\t2\n", and data that is all blanks becomes empty.
    const auto last = data.find_last_not_of(" \t\r\n");
    data = last == std::string_view::npos
               ? std::string_view()
               : data.substr(0, data.find('\n', last) == std::string_view::npos
                                    ? data.size()
                                    : data.find('\n', last) + 1);
    // A last line without a line feed still counts, so "a\nb" gives 2 rows.
    const auto rows =
        std::count(data.begin(), data.end(), '\n') + (!data.empty() && data.back() != '\n');
    const std::string_view first = first_line(data);
    // Columns are the TABs of the first line plus one, so even empty data counts 1 column.
    const auto columns = 1 + std::count(first.begin(), first.end(), '\t');
    const std::string_view map_line = first_line(parts.mapping);
    // Two TABs on the mapping's first line, as in "Y\tN\t1", give n = 1.
    const auto n = std::count(map_line.begin(), map_line.end(), '\t') - 1;
    // lines may be one less than rows, and factors one less than columns; the counts taken here
    // must match exactly.
    bool sound = m.rows == rows && m.columns == columns && m.n == n && m.rows >= 1 &&
                 (m.lines == m.rows || m.lines == m.rows - 1) && m.lines >= 0 &&
                 (m.factors == m.columns || m.factors == m.columns - 1) && m.n >= 0 &&
                 m.n <= mapping_capacity && m.n <= m.factors;
    for (std::int32_t k = 0; k < mapping_capacity; ++k) {
        const std::int32_t c = m.MAPPING[static_cast<std::size_t>(k)];
        // The first n entries must each name a factor column from 1 to factors, and every later
        // entry must be 0.
        sound = sound && (k < m.n ? c >= 1 && c <= m.factors : c == 0);
    }
    if (!sound)
        finding("an unsound mapping passed: " + describe(m) + "; expected rows " +
                std::to_string(rows) + ", columns " + std::to_string(columns) + ", n " +
                std::to_string(n));
    return m;
}

} // namespace varandel::fuzz
