#pragma once

#include <cstdint>

#include "order_search/simd_path.h"

namespace varandel {

// Residual sum of squares of the least-squares line y = a + b*x through n points, in single
// precision with sequential sums, exactly in the order the reference results were produced.
// Degenerate input (n = 1, no spread in x) gives NaN or infinity; n <= 0 gives 0.
void linfit(const float* x, const float* y, std::int32_t n, float& ssq);

// The same fit with its line: intercept a, slope b and the residual sum of squares, each exactly
// as linfit computes it (ssq is linfit's result bit for bit). For drawing what a score measures.
struct LineFit {
    float a = 0.0f;
    float b = 0.0f;
    float ssq = 0.0f;
};
LineFit linfit_line(const float* x, const float* y, std::int32_t n);

// linfit of linfit_lane_count series at once, side by side, with y = the positions 1..n (as the
// literal search fits): x[w * linfit_lane_count + l] is series l's value at position w, and
// ssq[l] gets linfit's result for series l bit for bit (the same operations in the same order,
// lane by lane). Any available path gives those bits; automatic takes the widest. Each sum is a
// chain of dependent additions, so the lanes are as many as keep four 512-bit (eight 256-bit)
// chains in flight. count: only the first count lanes need a result (the lanes up to the next
// quarter of them get one; the others' ssq are left as they are).
inline constexpr std::int32_t linfit_lane_count = 64;
void linfit_lanes(const float* x, std::int32_t n, float* ssq, SimdPath path = SimdPath::automatic,
                  std::int32_t count = linfit_lane_count);

} // namespace varandel
