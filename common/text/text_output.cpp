/*
 * Formats values for the job's text files. It builds free-form lines of items, fixed-width fields
 * that right-align and turn to asterisks when too long, left-aligned fields that respect UTF-8,
 * and short helpers built on these.
 */
#include "text/text_output.h"

#include <cmath>
#include <cstdio>

namespace varandel {

namespace {

// Packs items onto lines that each begin with a blank, joining them with no separator, so any
// spacing must be inside the items. Empty items are skipped, and an empty result still yields one
// blank line.
template <class Items> std::string lay_out_free_form(const Items& items) {
    std::string out;
    std::size_t col = 0; // characters on the current line, leading blank included; 0 = fresh
    for (std::string_view item : items) {
        if (item.empty()) continue;
        if (col > 0 && col + item.size() <= free_form_width) {
            out += item;
            col += item.size();
            continue;
        }
        // Otherwise the item starts a fresh line. An item too long for one line is first written
        // in pieces, each on a line of its own after the leading blank, and the remainder then
        // starts a line normally.
        if (col > 0) {
            out += '\n';
            col = 0;
        }
        // Fresh line: an item longer than 79 characters is cut into pieces of 79.
        while (1 + item.size() > free_form_width) {
            out += ' ';
            out += item.substr(0, free_form_width - 1);
            out += '\n';
            item.remove_prefix(free_form_width - 1);
        }
        out += ' ';
        out += item;
        col = 1 + item.size();
    }
    if (col > 0) out += '\n';
    if (out.empty()) out = " \n";
    return out;
}

std::string asterisks(int width) {
    return std::string(static_cast<std::size_t>(width), '*');
}

// Text that is too long becomes width asterisks rather than being cut: 12345 in width 4 gives
// ****.
std::string right_align(const std::string& text, int width) {
    if (text.size() > static_cast<std::size_t>(width)) return asterisks(width);
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

} // namespace

std::string free_form_text(std::initializer_list<std::string_view> items) {
    return lay_out_free_form(items);
}

std::string free_form_text(const std::vector<std::string>& items) {
    return lay_out_free_form(items);
}

// Unlike right_align, text that is too long is cut to its first width characters.
std::string fixed_text(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
    if (text.size() >= w) return std::string(text.substr(0, w));
    return std::string(w - text.size(), ' ') + std::string(text);
}

std::string fixed_skip(int positions) {
    return std::string(static_cast<std::size_t>(positions < 0 ? 0 : positions), ' ');
}

std::string fixed_int(std::int64_t value, int width) {
    return right_align(int_text(value), width);
}

std::string fixed_point(double value, int width, int decimals) {
    std::string text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::isinf(value)) {
        // Infinity is used only where the 9 positions of -Infinity fit. Narrower fields get Inf,
        // so -Inf fits width 4.
        text = width >= 9 ? "Infinity" : "Inf";
        if (value < 0) text = "-" + text;
    } else {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        text = buf;
    }
    return right_align(text, width);
}

// For width 3 and the text a, b and a two-byte é, the cut at 3 falls inside é and moves back to 2.
// ab plus one blank then keeps three positions.
std::string left_text(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
    if (text.size() <= w) return std::string(text) + std::string(w - text.size(), ' ');
    // A cut inside a UTF-8 character would leave a broken byte sequence in the file: the cut
    // moves back to the character's start and blanks keep the field's width.
    std::size_t cut = w;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + std::string(w - cut, ' ');
}

// Always 15 positions: the label right-aligned or cut in 13, then two blanks.
std::string label_column(std::string_view label) {
    return fixed_text(label, 13) + fixed_skip(2);
}

std::string int_text(std::int64_t value) {
    return std::to_string(value);
}

std::string trim_leading_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Three decimals in six positions, with blanks trimmed: 1.5 gives 1.500. A value that prints as
// 100.000 or more no longer fits and gives ******.
std::string seconds_text(double seconds) {
    return trim_leading_blanks(fixed_point(seconds, 6, 3));
}

} // namespace varandel
