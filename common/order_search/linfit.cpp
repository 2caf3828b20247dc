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

// Vectors of one register's width, and the same read from a float array at any alignment.
// Kernels take and return no vectors, whose passing would differ between instruction sets.
using F16 = float __attribute__((vector_size(64)));
using F16In = float __attribute__((vector_size(64), aligned(4), may_alias));
using F8 = float __attribute__((vector_size(32)));
using F8In = float __attribute__((vector_size(32), aligned(4), may_alias));
using F4 = float __attribute__((vector_size(16)));
using F4In = float __attribute__((vector_size(16), aligned(4), may_alias));

// fit_line's operations on the lanes: each lane rounds as the scalar code does (division
// included; no contraction). The lanes are G registers of V side by side, each with sums of its
// own, so that G chains of dependent additions are in flight and the sums stay in registers.
// Inlined into one function per instruction set, which all give these bits.
template <typename V, typename In, int G>
[[gnu::always_inline]] inline void fit_groups(const float* x, std::int32_t n, float* ssq) {
    constexpr int W = sizeof(V) / sizeof(float);
    static_assert(G * W <= linfit_lane_count);
    constexpr std::size_t L = linfit_lane_count;
#define LANES_AT(i, g) (*reinterpret_cast<const In*>(x + static_cast<std::size_t>(i) * L + (g)*W))
    V s[G] = {};
    if (n > 0) {
        const float fn = static_cast<float>(n);
        V sx[G] = {};
        for (std::int32_t i = 0; i < n; ++i)
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g) sx[g] += LANES_AT(i, g);
        V xmean[G];
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) xmean[g] = sx[g] / fn;
        float sy = 0.0f;
        for (std::int32_t i = 0; i < n; ++i) sy += static_cast<float>(i + 1);
        const float ymean = sy / fn;
        // Sxy and Sxx in one pass: each is still summed in index order.
        V sxy[G] = {}, sxx[G] = {};
        for (std::int32_t i = 0; i < n; ++i) {
            const float dy = static_cast<float>(i + 1) - ymean;
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g) {
                const V d = LANES_AT(i, g) - xmean[g];
                sxy[g] += d * dy;
                sxx[g] += d * d;
            }
        }
        V a[G], b[G];
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
            b[g] = sxy[g] / sxx[g];
            a[g] = ymean - xmean[g] * b[g];
        }
        for (std::int32_t i = 0; i < n; ++i) {
            const float y = static_cast<float>(i + 1);
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g) {
                const V r = (y - a[g]) - b[g] * LANES_AT(i, g);
                s[g] += r * r;
            }
        }
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) std::memcpy(ssq + g * W, &s[g], sizeof(V));
#undef LANES_AT
}

// The first `count` lanes, in quarters of the lanes: a batch that fills only some is fitted
// only there.
template <typename V, typename In>
[[gnu::always_inline]] inline void fit_count(const float* x, std::int32_t n, float* ssq,
                                             std::int32_t count) {
    constexpr int Q = linfit_lane_count / 4 / (sizeof(V) / sizeof(float)); // registers a quarter
    switch ((count + linfit_lane_count / 4 - 1) / (linfit_lane_count / 4)) {
    case 0:
        return;
    case 1:
        fit_groups<V, In, Q>(x, n, ssq);
        return;
    case 2:
        fit_groups<V, In, 2 * Q>(x, n, ssq);
        return;
    case 3:
        fit_groups<V, In, 3 * Q>(x, n, ssq);
        return;
    default:
        fit_groups<V, In, 4 * Q>(x, n, ssq);
        return;
    }
}

[[gnu::target("avx512f")]] void fit_lanes_avx512(const float* x, std::int32_t n, float* ssq,
                                                 std::int32_t count) {
    fit_count<F16, F16In>(x, n, ssq, count);
}

[[gnu::target("avx2")]] void fit_lanes_avx2(const float* x, std::int32_t n, float* ssq,
                                            std::int32_t count) {
    fit_count<F8, F8In>(x, n, ssq, count);
}

void fit_lanes(const float* x, std::int32_t n, float* ssq, std::int32_t count) {
    fit_count<F4, F4In>(x, n, ssq, count);
}

} // namespace

void linfit_lanes(const float* x, std::int32_t n, float* ssq, SimdPath path, std::int32_t count) {
    switch (path == SimdPath::automatic ? simd_path_best() : path) {
    case SimdPath::avx512:
        fit_lanes_avx512(x, n, ssq, count);
        return;
    case SimdPath::avx2:
        fit_lanes_avx2(x, n, ssq, count);
        return;
    case SimdPath::automatic:
    case SimdPath::portable:
        fit_lanes(x, n, ssq, count);
        return;
    }
}

} // namespace varandel
