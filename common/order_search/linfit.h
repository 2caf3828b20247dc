#pragma once

#include <cstdint>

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

} // namespace varandel
