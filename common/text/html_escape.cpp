/*
 * Escapes text for HTML by walking it one UTF-8 sequence at a time. utf8_length validates the
 * sequence at the front. Well-formed multibyte sequences pass through, each invalid byte becomes
 * U+FFFD, and single ASCII bytes are escaped, kept or blanked.
 */
#include "text/html_escape.h"

namespace varandel {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_length(std::string_view s) {
    // s is never empty here, because html_escape calls this only while text remains.
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    std::size_t length = 0;
    // Lead bytes E0, ED, F0 and F4 narrow the second byte's range, rejecting overlong forms,
    // surrogates and code points above U+10FFFF. Lead bytes 80..C1 and F5..FF are never valid.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (s.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8_length(text);
        if (length == 0) {
            // One replacement per bad byte, then scanning resumes at the next byte: C3 followed by
            // ( gives U+FFFD and then (.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        // No escaped character is multibyte, so valid sequences are copied unchanged.
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\t':
        case '\n':
            out += c;
            break;
        default:
            // Only ASCII reaches this point, since any byte from 0x80 up is either part of a valid
            // sequence or replaced above. Controls below 0x20 and DEL become a blank.
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
        }
    }
    return out;
}

} // namespace varandel
