#include "order_search/linfit.h"

#include <cstring>

namespace varandel {

namespace {

// Every operation here is single precision and in index order; the build forbids contraction
// into FMA and reassociation, so the result is reproducible bit for bit. Inlined into both entry
// points: the literal search calls linfit for every fit it scores.
inline LineFit fit_line(const float* x, const float* y, std::int32_t n) {
    if (n <= 0) return {};
    const float fn = static_cast<float>(n);
    float sx = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sx += x[i];
    const float xmean = sx / fn;
    float sy = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sy += y[i];
    const float ymean = sy / fn;
    float sxy = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sxy += (x[i] - xmean) * (y[i] - ymean);
    float sxx = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float d = x[i] - xmean;
        sxx += d * d;
    }
    const float b = sxy / sxx;
    const float a = ymean - xmean * b;
    float s = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float r = (y[i] - a) - b * x[i];
        s += r * r;
    }
    return {a, b, s};
}

} // namespace

LineFit linfit_line(const float* x, const float* y, std::int32_t n) {
    return fit_line(x, y, n);
}

void linfit(const float* x, const float* y, std::int32_t n, float& ssq) {
    ssq = fit_line(x, y, n).ssq;
}

namespace {

using Lanes = float __attribute__((vector_size(4 * linfit_lane_count)));
// The same vector read from a float array: any alignment, and no function that returns a vector
// (whose passing would differ between the instruction sets).
using LanesIn = float __attribute__((vector_size(4 * linfit_lane_count), aligned(4), may_alias));
#define LANES_AT(x, i) (*reinterpret_cast<const LanesIn*>((x) + (i)*linfit_lane_count))

// fit_line's operations on a vector of lanes: each lane rounds as the scalar code does (division
// included; no contraction), and the independent lanes hide the latency of the sequential sums.
// Inlined into one function per instruction set, which all give these bits.
[[gnu::always_inline]] inline void fit_lanes(const float* x, std::int32_t n, float* ssq) {
    Lanes s = {};
    if (n > 0) {
        const float fn = static_cast<float>(n);
        Lanes sx = {};
        for (std::int32_t i = 0; i < n; ++i) sx += LANES_AT(x, i);
        const Lanes xmean = sx / fn;
        float sy = 0.0f;
        for (std::int32_t i = 0; i < n; ++i) sy += static_cast<float>(i + 1);
        const float ymean = sy / fn;
        Lanes sxy = {};
        for (std::int32_t i = 0; i < n; ++i)
            sxy += (LANES_AT(x, i) - xmean) * (static_cast<float>(i + 1) - ymean);
        Lanes sxx = {};
        for (std::int32_t i = 0; i < n; ++i) {
            const Lanes d = LANES_AT(x, i) - xmean;
            sxx += d * d;
        }
        const Lanes b = sxy / sxx;
        const Lanes a = ymean - xmean * b;
        for (std::int32_t i = 0; i < n; ++i) {
            const Lanes r = (static_cast<float>(i + 1) - a) - b * LANES_AT(x, i);
            s += r * r;
        }
    }
    std::memcpy(ssq, &s, sizeof s);
}
#undef LANES_AT

[[gnu::target("avx512f")]] void fit_lanes_avx512(const float* x, std::int32_t n, float* ssq) {
    fit_lanes(x, n, ssq);
}

[[gnu::target("avx2")]] void fit_lanes_avx2(const float* x, std::int32_t n, float* ssq) {
    fit_lanes(x, n, ssq);
}

} // namespace

void linfit_lanes(const float* x, std::int32_t n, float* ssq, SimdPath path) {
    switch (path == SimdPath::automatic ? simd_path_best() : path) {
    case SimdPath::avx512:
        fit_lanes_avx512(x, n, ssq);
        return;
    case SimdPath::avx2:
        fit_lanes_avx2(x, n, ssq);
        return;
    case SimdPath::automatic:
    case SimdPath::portable:
        fit_lanes(x, n, ssq);
        return;
    }
}

} // namespace varandel
