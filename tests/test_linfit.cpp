#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "order_search/linfit.h"

using namespace varandel;

namespace {

float fit(const std::vector<float>& x, const std::vector<float>& y) {
    float ssq = -1.0f;
    linfit(x.data(), y.data(), static_cast<std::int32_t>(x.size()), ssq);
    return ssq;
}

std::vector<float> positions(int n) {
    std::vector<float> y;
    for (int w = 1; w <= n; ++w) y.push_back(static_cast<float>(w));
    return y;
}

} // namespace

TEST(Linfit, EmptyAndNegativeCountGiveZero) {
    const float x = 3.0f, y = 4.0f;
    for (std::int32_t n : {0, -1, -100}) {
        float ssq = -1.0f;
        linfit(&x, &y, n, ssq);
        EXPECT_EQ(ssq, 0.0f) << "n = " << n;
    }
}

TEST(Linfit, DegenerateSeriesGiveNaN) {
    struct Case {
        std::vector<float> x, y;
    } cases[] = {
        {{0.25f}, {1.0f}},                        // n = 1: 0/0 slope
        {{0.5f, 0.5f, 0.5f}, {1.0f, 2.0f, 3.0f}}, // no spread in x, mean exact
        {{0.5f, 0.5f, 0.5f}, {7.0f, -1.0f, 0.0f}},
        {{2.0f, 2.0f}, {1.0f, 1.0f}},
    };
    for (const auto& c : cases) EXPECT_TRUE(std::isnan(fit(c.x, c.y))) << "n = " << c.x.size();
}

TEST(Linfit, KnownFits) {
    struct Case {
        std::vector<float> x, y;
        float ssq;
    } cases[] = {
        {{1, 2, 3}, {2, 4, 6}, 0.0f},
        {{1, 2, 3, 4}, {1, 3, 2, 4}, 1.8f},
        // The residuals are vertical: exchanging the series changes the result.
        {{1, 2, 3}, {1, 1, 4}, 1.5f},
        {{1, 1, 4}, {1, 2, 3}, 0.5f},
        // Two distinct points always lie on a line.
        {{0.75f, 0.25f}, {1, 2}, 0.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(fit(c.x, c.y), c.ssq) << "n = " << c.x.size();
}

// A perfect line far from the origin stays exact only with the centred sums; the one-pass
// expansion of sxx loses the spread to rounding.
TEST(Linfit, CentredSumsKeepAnOffsetLineExact) {
    EXPECT_EQ(fit({4097, 4098, 4099, 4100}, positions(4)), 0.0f);
    EXPECT_EQ(fit({0.75f, 0.5f, 0.25f}, positions(3)), 0.0f);
}

// The reference bits: sequential sums, means as sums divided by n, residuals (y - a) - b*x, no
// fused multiply-add. Each case differs in its last bit under some other choice of these.
TEST(Linfit, ReferenceBits) {
    struct Case {
        std::vector<float> x;
        std::uint32_t bits;
    } cases[] = {
        {{1, 3, 2, 4}, 0x3fe66668u},
        {{0.1f, 0.7f, 0.2f}, 0x3ff9ce74u},
        {{0.31f, -0.42f, 0.77f, 0.05f, -0.93f, 0.6f, 0.18f}, 0x41dffd8au},
        {{0.28f, 0.53f, -0.82f, -0.78f, -0.18f, 0.89f, -0.87f, -0.14f, -0.56f}, 0x425e3d5fu},
    };
    for (const auto& c : cases) {
        const float ssq = fit(c.x, positions(static_cast<int>(c.x.size())));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ssq), c.bits) << "n = " << c.x.size();
    }
}

TEST(Linfit, LineOfTheFitIsTheScoredFit) {
    // The report draws linfit_line's line; its sum of squares must be linfit's, bit for bit.
    const std::vector<std::vector<float>> xs = {
        {1, 2, 3, 4}, {0.31f, -0.27f, 0.19f, 0.01f, 0.24f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& x : xs) {
        const std::vector<float> y = positions(static_cast<int>(x.size()));
        const LineFit f = linfit_line(x.data(), y.data(), static_cast<std::int32_t>(x.size()));
        const float ssq = fit(x, y);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f.ssq), std::bit_cast<std::uint32_t>(ssq));
    }
    const std::vector<float> x = {1, 2, 3, 4}, y = {1, 3, 2, 4};
    const LineFit f = linfit_line(x.data(), y.data(), 4);
    EXPECT_NEAR(f.b, 0.8f, 1e-6f);
    EXPECT_NEAR(f.a, 0.5f, 1e-6f);
}

// Side by side, each lane gives linfit's bits for its series on every vector path this processor
// runs: near ties within ulps of +-1, ordinary values, a constant series (NaN), an infinite value
// and n = 0 and 1, in every lane; with fewer lanes asked for, every lane asked for, and none
// beyond the quarter of the lanes that holds the last is written.
TEST(Linfit, LanesGiveTheScalarBits) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr std::int32_t L = linfit_lane_count;
    for (std::int32_t n : {0, 1, 2, 3, 7, 14, 33, 64}) {
        std::vector<float> x(static_cast<std::size_t>(n) * L), series(n), y(n);
        for (std::int32_t w = 0; w < n; ++w) y[w] = static_cast<float>(w + 1);
        for (std::int32_t l = 0; l < L; ++l)
            for (std::int32_t w = 0; w < n; ++w) {
                float v = uniform(rng);
                if (l % 4 == 1)
                    v = std::nextafter(v < 0 ? -1.0f : 1.0f, 0.0f) - 0x1p-24f * (rng() % 4);
                if (l % 4 == 2) v = 0.25f;
                if (l == 3 && w == n / 2) v = INFINITY;
                x[static_cast<std::size_t>(w) * L + l] = v;
            }
        for (SimdPath path : {SimdPath::avx512, SimdPath::avx2, SimdPath::portable}) {
            if (!simd_path_available(path)) continue;
            for (std::int32_t count : {L, 1, L / 4, L / 4 + 1, L - 1}) {
                float ssq[L];
                std::fill(ssq, ssq + L, -1.0f);
                linfit_lanes(x.data(), n, ssq, path, count);
                const std::int32_t quarter = L / 4,
                                   fitted = (count + quarter - 1) / quarter * quarter;
                for (std::int32_t l = 0; l < L; ++l) {
                    for (std::int32_t w = 0; w < n; ++w)
                        series[w] = x[static_cast<std::size_t>(w) * L + l];
                    float want = -1.0f;
                    if (l < fitted) linfit(series.data(), y.data(), n, want);
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(ssq[l]),
                              std::bit_cast<std::uint32_t>(want))
                        << "n " << n << " lane " << l << " of " << count << " path "
                        << static_cast<int>(path);
                }
            }
        }
    }
}
