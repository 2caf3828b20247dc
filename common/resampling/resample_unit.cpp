/*
 * Encodes ResampleUnit and PermutationUnit as flat sequences of 32-bit little-endian words and
 * decodes them back. The writer puts each field in a fixed order, with vectors as a count followed
 * by their entries. The reader walks the same order through PayloadReader, which records any read
 * past the end. A decode succeeds only if every read found its bytes and nothing was left over, so
 * a writer's field order and its reader's must change together.
 */
#include "resampling/resample_unit.h"

#include <cstring>

namespace varandel {

namespace {

// Writes the lowest byte first, whatever the machine's byte order: 0x01020304 becomes bytes 04 03
// 02 01.
void put(std::uint32_t v, std::string& out) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Negative numbers travel as their two's-complement bit pattern.
void put_int(std::int32_t v, std::string& out) {
    put(static_cast<std::uint32_t>(v), out);
}

// A vector is its size as one word, then one word per entry; an empty vector is a lone 0.
void put_ints(const std::vector<std::int32_t>& values, std::string& out) {
    put_int(static_cast<std::int32_t>(values.size()), out);
    for (const std::int32_t v : values) put_int(v, out);
}

// Reads the payload front to back; any read past its end marks it short.
class PayloadReader {
  public:
    explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
    // With fewer than 4 bytes left it consumes nothing and returns 0. Later fields then read as 0,
    // and the payload never counts as whole.
    std::uint32_t word() {
        if (bytes_.size() < 4) {
            short_ = true;
            return 0;
        }
        std::uint32_t v = 0;
        // Builds the word from its last byte down, the reverse of put.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes_[i]);
        bytes_.remove_prefix(4);
        return v;
    }
    std::int32_t integer() { return static_cast<std::int32_t>(word()); }
    // A count of entries that the rest of the payload can hold.
    std::size_t count() {
        const std::int32_t n = integer();
        // Every entry takes at least four bytes, so a count above the remaining bytes / 4 cannot
        // fit. Refusing it, like a negative count, caps every allocation at the payload's size.
        if (n < 0 || static_cast<std::size_t>(n) > bytes_.size() / 4) {
            short_ = true;
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
    std::vector<std::int32_t> integers() {
        // A refused count gives an empty vector and leaves the reader short.
        std::vector<std::int32_t> values(count());
        for (std::int32_t& v : values) v = integer();
        return values;
    }
    // Whole: nothing read past the end and nothing left over.
    bool whole() const { return !short_ && bytes_.empty(); }

  private:
    std::string_view bytes_;
    bool short_ = false;
};

} // namespace

// Layout: r, the constant flag as 0 or 1, winners, ranks, then totals as a count and raw float
// bits, then orders as a count and one integer vector each.
std::string resample_unit_payload(const ResampleUnit& unit) {
    std::string out;
    put_int(unit.r, out);
    put_int(unit.constant ? 1 : 0, out);
    put_ints(unit.outcome.winners, out);
    put_ints(unit.outcome.ranks, out);
    put_int(static_cast<std::int32_t>(unit.outcome.totals.size()), out);
    for (const float total : unit.outcome.totals) {
        std::uint32_t bits = 0;
        // Copying the bit pattern keeps every total exact, large not-accepted totals and NaN
        // included.
        std::memcpy(&bits, &total, sizeof bits);
        put(bits, out);
    }
    put_int(static_cast<std::int32_t>(unit.orders.size()), out);
    for (const auto& order : unit.orders) put_ints(order, out);
    return out;
}

// Fields are overwritten as they are read, so on false `unit` holds partial values.
bool read_resample_unit(std::string_view payload, ResampleUnit& unit) {
    PayloadReader in(payload);
    unit.r = in.integer();
    const std::int32_t constant = in.integer();
    unit.constant = constant == 1;
    unit.outcome.winners = in.integers();
    unit.outcome.ranks = in.integers();
    unit.outcome.totals.assign(in.count(), 0.0f);
    for (float& total : unit.outcome.totals) {
        const std::uint32_t bits = in.word();
        std::memcpy(&total, &bits, sizeof total);
    }
    unit.orders.assign(in.count(), {});
    for (auto& order : unit.orders) order = in.integers();
    // Any constant word other than 0 or 1 fails the read, though unit.constant has already been
    // set.
    return in.whole() && (constant == 0 || constant == 1);
}

std::string permutation_unit_payload(const PermutationUnit& unit) {
    std::string out;
    // Writes four words in the order comb, first, last, count: always 16 bytes.
    for (const std::int32_t v : {unit.comb, unit.first, unit.last, unit.count}) put_int(v, out);
    return out;
}

bool read_permutation_unit(std::string_view payload, PermutationUnit& unit) {
    PayloadReader in(payload);
    unit.comb = in.integer();
    unit.first = in.integer();
    unit.last = in.integer();
    unit.count = in.integer();
    // Only a payload of exactly those 16 bytes is whole.
    return in.whole();
}

} // namespace varandel
