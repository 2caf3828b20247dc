/*
 * Turns a job key into the random choices of resampling. derived_key gives each purpose and index
 * its own key; uniform_draw streams under that key pick the bootstrap lines and the Fisher-Yates
 * swaps. bootstrap_lines fills the line list that bootstrap_values then uses to gather rows, one
 * marker column at a time. permute_reference_columns copies its input and shuffles each column of
 * the copy. Draws are addressed by key, stream and index rather than taken in sequence.
 */
#include "resampling/resample_draws.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "correlation/uniform_draw.h"

namespace varandel {

namespace {

// A key of its own for each purpose and index: the generator's output taken as a new key.
constexpr std::int32_t purpose_bootstrap = -1;
constexpr std::int32_t purpose_fallback = -2;
constexpr std::int32_t purpose_permutation = -3;

// Builds a 64-bit key from two draws of stream `purpose`. Draws 2 * index and 2 * index + 1 become
// the high and low 32 bits, each scaled by 2^32 and truncated. Index 3, for instance, uses draws 6
// and 7, so neighbouring indexes share no draw.
std::uint64_t derived_key(std::uint64_t key, std::int32_t purpose, std::int64_t index) {
    const double high = uniform_draw(key, purpose, 2 * index);
    const double low = uniform_draw(key, purpose, 2 * index + 1);
    return (static_cast<std::uint64_t>(high * 0x1.0p32) << 32) |
           static_cast<std::uint64_t>(low * 0x1.0p32);
}

// floor(u * count) for u in [0, 1), never count itself.
std::int32_t draw_below(double u, std::int32_t count) {
    // The min covers a product that rounds up to count when u lies just below 1. For example, u =
    // 0.6 with count 4 gives 2.
    return std::min(static_cast<std::int32_t>(u * count), count - 1);
}

} // namespace

std::uint64_t resample_fallback_key(std::uint64_t key, std::int32_t r) {
    return derived_key(key, purpose_fallback, r);
}

// One key (index 0) serves every resample. The resample number r is the stream and the line i the
// draw, so resample r's lines do not depend on the other resamples. Nothing is written when lines
// is 0 or less.
void bootstrap_lines(std::uint64_t key, std::int32_t r, std::int32_t lines, std::int32_t* LINES) {
    const std::uint64_t k = derived_key(key, purpose_bootstrap, 0);
    for (std::int32_t i = 0; i < lines; ++i) LINES[i] = draw_below(uniform_draw(k, r, i), lines);
}

void bootstrap_values(const float* RAWDATA, std::int32_t lines, std::int32_t n,
                      const std::int32_t* LINES, float* OUT) {
    // Both tables are column-major with `lines` rows, and a negative count copies nothing. LINES
    // needs `lines` entries, each in 0..lines-1, as bootstrap_lines gives.
    const auto rows = static_cast<std::size_t>(std::max(lines, 0));
    for (std::int32_t m = 0; m < n; ++m) {
        const float* in = RAWDATA + static_cast<std::size_t>(m) * rows;
        float* out = OUT + static_cast<std::size_t>(m) * rows;
        for (std::size_t i = 0; i < rows; ++i) out[i] = in[LINES[i]];
    }
}

void permute_reference_columns(const float* DATA, std::int32_t nref, std::int32_t ntest,
                               std::uint64_t key, std::int32_t comb, std::int32_t perm,
                               float* OUT) {
    // With no reference or no test marker, OUT is left as it was.
    if (nref <= 0 || ntest <= 0) return;
    const auto nt = static_cast<std::size_t>(ntest);
    // The shuffle works in place on a full copy, so DATA keeps its order.
    std::memcpy(OUT, DATA, nt * static_cast<std::size_t>(nref) * sizeof(float));
    // The permutation number picks the key and the combination picks the stream, so permutation p
    // of combination c always uses the same draws.
    const std::uint64_t k = derived_key(key, purpose_permutation, perm);
    for (std::int32_t j = 0; j < nref; ++j) {
        float* column = OUT + static_cast<std::size_t>(j) * nt;
        // Fisher-Yates from the back: step i swaps position i with one drawn from 0..i. For ntest
        // = 3 that is a choice among 3, then among 2.
        for (std::int32_t i = ntest - 1; i >= 1; --i) {
            // Draw number j * ntest + i gives each column and step a draw of its own within the
            // stream.
            const std::int64_t draw = std::int64_t{j} * ntest + i;
            std::swap(column[i], column[draw_below(uniform_draw(k, comb, draw), i + 1)]);
        }
    }
}

} // namespace varandel
