/*
 * Writes and reads a checkpoint: a text header of "key value" lines between a magic line and
 * "end", then binary records, each ending in a 4-byte checksum folded from content_hash over the
 * record's other bytes. A record is either a row (comb, nref + 1 float sums as raw bits, one byte
 * per test item's order entry) or a unit (kind and a length-prefixed payload), told apart by the
 * top bit of its first word. A caller sizes a unit from its first eight bytes with
 * checkpoint_unit_size before handing the whole record to read_checkpoint_unit.
 * checkpoint_differences names the settings that changed between a saved header and the current
 * run.
 */
#include "outputs/checkpoint.h"

#include <charconv>
#include <cstring>
#include <map>

#include "outputs/content_hash.h"

namespace varandel {

namespace {

constexpr std::string_view magic = "varandel checkpoint\n";

// Sixteen lowercase hex digits, zero-padded, most significant first: 255 gives "00000000000000ff",
// which parse_number reads back with base 16.
std::string hex_text(std::uint64_t value) {
    char text[17];
    for (int i = 15; i >= 0; --i) {
        text[i] = "0123456789abcdef"[value & 15];
        value >>= 4;
    }
    text[16] = '\0';
    return text;
}

// Succeeds only when the whole text is one number, so an empty view (a field the header lacks) or
// trailing text fails.
template <class T> bool parse_number(std::string_view text, T& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01, and get_u32 reassembles them from
// the highest byte down.
void put_u32(std::uint32_t v, std::string& out) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

// A record whose first word has this bit set is a unit; a row's first word is its comb, so a row
// is read as a row only while comb leaves this bit clear.
constexpr std::uint32_t unit_bit = 0x80000000u;

void put_checksum(std::size_t start, std::string& out) {
    const std::uint64_t hash =
        content_hash(std::string_view(out).substr(start, out.size() - start));
    // Folds the 64-bit hash to 32 bits by XORing its halves, the same fold checksum_matches
    // recomputes.
    put_u32(static_cast<std::uint32_t>(hash ^ (hash >> 32)), out);
}

bool checksum_matches(std::string_view record) {
    // The record must hold at least four bytes: its last four are the checksum, the rest the body
    // it covers.
    const std::size_t body = record.size() - 4;
    const std::uint64_t hash = content_hash(record.substr(0, body));
    return get_u32(record.data() + body) == static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

} // namespace

std::string checkpoint_header_text(const CheckpointHeader& h) {
    std::string text(magic);
    text += "format " + std::to_string(h.format) + "\n";
    text += "data " + hex_text(h.data_hash) + "\n";
    text += "mapping " + hex_text(h.mapping_hash) + "\n";
    text += "n " + std::to_string(h.n) + "\n";
    text += "nref " + std::to_string(h.nref) + "\n";
    text += "z " + std::to_string(h.z) + "\n";
    text += "maxc " + std::to_string(h.maxc) + "\n";
    text += "ncomb " + std::to_string(h.ncomb) + "\n";
    text += "engine " + h.engine + "\n";
    text += "seed " + std::to_string(h.seed) + "\n";
    text += "end\n";
    return text;
}

ParsedCheckpointHeader parse_checkpoint_header(std::string_view text) {
    ParsedCheckpointHeader parsed;
    // Text without the magic line is foreign rather than damaged.
    if (text.substr(0, magic.size()) != magic) {
        parsed.fault = CheckpointHeaderFault::foreign;
        return parsed;
    }
    // The format comes first: a later format may lay out everything after it differently.
    CheckpointHeader& h = parsed.header;
    std::size_t at = magic.size();
    const std::size_t format_end = text.find('\n', at);
    if (format_end == std::string_view::npos || text.substr(at, 7) != "format " ||
        !parse_number(text.substr(at + 7, format_end - at - 7), h.format)) {
        parsed.fault = CheckpointHeaderFault::damaged;
        return parsed;
    }
    // A different format stops parsing before any later field, whose layout that format may
    // change.
    if (h.format != checkpoint_format) {
        parsed.fault = CheckpointHeaderFault::other_format;
        return parsed;
    }
    at = format_end + 1;
    std::map<std::string_view, std::string_view> fields;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        // Lines over 200 bytes count as damage, which also ends the search quickly in text that is
        // not a header.
        if (end == std::string_view::npos || end - at > 200) {
            parsed.fault = CheckpointHeaderFault::damaged;
            return parsed;
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line == "end") break;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos ||
            !fields.emplace(line.substr(0, blank), line.substr(blank + 1)).second) {
            parsed.fault = CheckpointHeaderFault::damaged;
            return parsed;
        }
    }
    h.engine = std::string(fields["engine"]);
    // Looking up a missing key inserts an empty value that fails to parse, so after all the
    // lookups fields.size() == 9 holds only when no unknown key was present.
    const bool complete =
        parse_number(fields["data"], h.data_hash, 16) &&
        parse_number(fields["mapping"], h.mapping_hash, 16) && parse_number(fields["n"], h.n) &&
        parse_number(fields["nref"], h.nref) && parse_number(fields["z"], h.z) &&
        parse_number(fields["maxc"], h.maxc) && parse_number(fields["ncomb"], h.ncomb) &&
        parse_number(fields["seed"], h.seed) && !h.engine.empty() && fields.size() == 9 &&
        h.nref >= 1 && h.n > h.nref && h.n - h.nref <= 255 && h.ncomb >= 0;
    if (!complete) parsed.fault = CheckpointHeaderFault::damaged;
    // The bytes consumed through "end\n", where the records begin; set even when the header is
    // damaged.
    parsed.size = at;
    return parsed;
}

std::vector<std::string> checkpoint_differences(const CheckpointHeader& saved,
                                                const CheckpointHeader& now, bool seed_given) {
    std::vector<std::string> names;
    if (saved.data_hash != now.data_hash) names.push_back("the data file");
    if (saved.mapping_hash != now.mapping_hash) names.push_back("the mapping file");
    if (saved.n != now.n) names.push_back("the number of markers");
    if (saved.nref != now.nref) names.push_back("nref");
    if (saved.z != now.z) names.push_back("z");
    if (saved.maxc != now.maxc) names.push_back("maxc");
    if (saved.engine != now.engine) names.push_back("the engine");
    // The seed is compared only when the current run names one.
    if (seed_given && saved.seed != now.seed) names.push_back("the seed");
    // The count follows from the items above; it can differ alone only in a damaged header.
    if (names.empty() && saved.ncomb != now.ncomb) names.push_back("the number of combinations");
    return names;
}

std::size_t checkpoint_record_size(std::int32_t nref, std::int32_t ntest) {
    // Comb, nref + 1 floats, one byte per test item, and the checksum: nref 3 and ntest 10 give 4
    // + 16 + 10 + 4 = 34 bytes.
    return 4 + 4 * static_cast<std::size_t>(nref + 1) + static_cast<std::size_t>(ntest) + 4;
}

void append_checkpoint_record(const CheckpointRow& row, std::string& out) {
    const std::size_t start = out.size();
    put_u32(static_cast<std::uint32_t>(row.comb), out);
    for (const float v : row.ssq) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        put_u32(bits, out);
    }
    // Only the low byte of each entry is kept.
    for (const std::int32_t w : row.order) out.push_back(static_cast<char>(w & 0xff));
    put_checksum(start, out);
}

bool read_checkpoint_record(std::string_view record, CheckpointRow& row) {
    if (!checksum_matches(record)) return false;
    const char* p = record.data();
    row.comb = static_cast<std::int32_t>(get_u32(p));
    p += 4;
    for (float& v : row.ssq) {
        const std::uint32_t bits = get_u32(p);
        std::memcpy(&v, &bits, sizeof v);
        p += 4;
    }
    // Bytes are read back unsigned, so entries come back in 0..255.
    for (std::int32_t& w : row.order) w = static_cast<unsigned char>(*p++);
    return true;
}

void append_checkpoint_unit(const CheckpointUnit& unit, std::string& out) {
    const std::size_t start = out.size();
    put_u32(unit_bit | unit.kind, out);
    put_u32(static_cast<std::uint32_t>(unit.payload.size()), out);
    out += unit.payload;
    put_checksum(start, out);
}

bool checkpoint_record_is_unit(std::string_view first) {
    return (get_u32(first.data()) & unit_bit) != 0;
}

std::size_t checkpoint_unit_size(std::string_view head) {
    const std::size_t payload = get_u32(head.data() + 4);
    // Zero flags a payload over the limit; otherwise the eight-byte head, the payload and the
    // checksum.
    return payload > checkpoint_unit_limit ? 0 : 8 + payload + 4;
}

bool read_checkpoint_unit(std::string_view record, CheckpointUnit& unit) {
    if (!checksum_matches(record)) return false;
    unit.kind = get_u32(record.data()) & ~unit_bit;
    // The payload lies between the eight-byte head and the four-byte checksum.
    unit.payload.assign(record.substr(8, record.size() - 12));
    return true;
}

} // namespace varandel
