// Bringing each marker's values to a magnitude where single precision neither overflows nor
// underflows in the correlation.
#pragma once

#include <cstdint>

namespace varandel {

// Multiplies each marker (column) of RAWDATA (lines x n, one marker contiguous) by the power of
// two that brings its largest magnitude into [0.5, 1). The Pearson coefficient does not depend
// on scale, and multiplying by a power of two is exact: every mean, deviation, product, sum,
// square root and quotient of the coefficient scales exactly, so it comes out bit for bit the
// same wherever the unscaled arithmetic neither overflowed nor underflowed. Values of about
// 1e19 and more (squares beyond single precision) or 1e-19 and less (squares below it) are
// correlated as well as ordinary ones. A marker of zeros stays as it is.
void scale_markers(float* RAWDATA, std::int32_t n, std::int32_t lines);

} // namespace varandel
