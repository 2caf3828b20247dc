/*
 * Scales each marker column in place by a power of two taken from its largest magnitude.
 */
#include "correlation/scale_markers.h"

#include <cmath>
#include <cstddef>

namespace varandel {

void scale_markers(float* RAWDATA, std::int32_t n, std::int32_t lines) {
    if (n <= 0 || lines <= 0) return;
    const std::size_t count = static_cast<std::size_t>(lines);
    for (std::int32_t j = 0; j < n; ++j) {
        float* column = RAWDATA + static_cast<std::size_t>(j) * count;
        float largest = 0.0f;
        // fmax ignores a NaN argument, so NaN values do not decide the largest magnitude.
        for (std::size_t i = 0; i < count; ++i) largest = std::fmax(largest, std::fabs(column[i]));
        if (largest == 0.0f || !std::isfinite(largest)) continue;
        int exponent = 0;
        std::frexp(largest, &exponent); // largest = f * 2^exponent, f in [0.5, 1)
        if (exponent == 0) continue;
        // A largest value of 100 is 0.78125 * 2^7, so every value in that column is divided by
        // 128.
        for (std::size_t i = 0; i < count; ++i) column[i] = std::ldexp(column[i], -exponent);
    }
}

} // namespace varandel
