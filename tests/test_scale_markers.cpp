// Markers scaled by a power of two before correlating: ordinary data gives the same coefficients
// bit for bit, and values whose squares leave single precision correlate as well as others.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "correlation/computedistance.h"
#include "correlation/pearsoncorrelation.h"
#include "correlation/scale_markers.h"

using namespace varandel;

namespace {

// The coefficients of all pairs of RAWDATA (lines x n), as the job's pair table computes them.
std::vector<float> coefficients(const std::vector<float>& RAWDATA, std::int32_t n,
                                std::int32_t lines) {
    return pair_correlations(RAWDATA.data(), n, lines, 1).r;
}

std::vector<float> scaled(std::vector<float> RAWDATA, std::int32_t n, std::int32_t lines) {
    scale_markers(RAWDATA.data(), n, lines);
    return RAWDATA;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

} // namespace

// Measurements as data files hold them: a few decimals, magnitudes from 1e-4 to 1e6, markers of
// very different scales side by side, negative values, repeated values.
TEST(ScaleMarkers, OrdinaryDataGivesTheSameCoefficientsBitForBit) {
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        const std::int32_t n = 2 + static_cast<std::int32_t>(random() % 12);
        const std::int32_t lines = 2 + static_cast<std::int32_t>(random() % 60);
        std::vector<float> RAWDATA(static_cast<std::size_t>(n) * lines);
        for (std::int32_t j = 0; j < n; ++j) {
            const float unit = std::pow(10.0f, static_cast<float>(random() % 11) - 4.0f);
            const bool signed_values = random() % 3 == 0;
            const int spread = 1 + static_cast<int>(random() % 10000);
            for (std::int32_t i = 0; i < lines; ++i) {
                const int k =
                    static_cast<int>(random() % spread) - (signed_values ? spread / 2 : 0);
                RAWDATA[static_cast<std::size_t>(j) * lines + i] = static_cast<float>(k) * unit;
            }
        }
        ASSERT_EQ(bits(coefficients(scaled(RAWDATA, n, lines), n, lines)),
                  bits(coefficients(RAWDATA, n, lines)))
            << "round " << round;
    }
}

// Ordinary values times 2^100 (about 1e30), 2^-100 (about 1e-30) and 2^64 (about 1.8e19, where
// the squares first overflow), alone and mixed: each must give the ordinary coefficients, where
// without scaling the squares overflow (coefficient 0 or NaN) or underflow (random values).
TEST(ScaleMarkers, ExtremeMagnitudesGiveTheOrdinaryCoefficients) {
    const std::int32_t n = 4, lines = 6;
    const std::vector<float> ordinary = {1.5f, 2,    3,    4, 2.5f, 1,     //
                                         2,    3.5f, 1,    5, 4,    0.25f, //
                                         0,    1,    2.5f, 6, 3,    1,     //
                                         4,    5,    7,    1, 2,    3.25f};
    const std::vector<float> expected = coefficients(ordinary, n, lines);
    struct Case {
        const char* what;
        int exponents[4];
    } cases[] = {
        {"all about 1e30", {100, 100, 100, 100}},
        {"all about 1e-30", {-100, -100, -100, -100}},
        {"all about 1.8e19", {64, 64, 64, 64}},
        {"all about 5e-20", {-64, -64, -64, -64}},
        {"mixed", {100, -100, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> RAWDATA = ordinary;
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < lines; ++i) {
                float& v = RAWDATA[static_cast<std::size_t>(j) * lines + i];
                v = std::ldexp(v, c.exponents[j]);
            }
        EXPECT_NE(bits(coefficients(RAWDATA, n, lines)), bits(expected)) << "no fault to show";
        EXPECT_EQ(bits(coefficients(scaled(RAWDATA, n, lines), n, lines)), bits(expected));
    }
}

TEST(ScaleMarkers, LeavesZeroMarkersAndTheLargestMagnitudeBelowOne) {
    std::vector<float> RAWDATA = {0, 0, 0, -3e25f, 1e20f, 2e-30f, 1e-38f, 1e-40f, 0};
    scale_markers(RAWDATA.data(), 3, 3);
    EXPECT_EQ(RAWDATA[0], 0.0f);
    EXPECT_EQ(RAWDATA[2], 0.0f);
    EXPECT_TRUE(std::fabs(RAWDATA[3]) >= 0.5f && std::fabs(RAWDATA[3]) < 1.0f);
    EXPECT_LT(RAWDATA[3], 0.0f);
    EXPECT_TRUE(RAWDATA[6] >= 0.5f && RAWDATA[6] < 1.0f);
    EXPECT_GT(RAWDATA[7], 0.0f); // a denormal brought up exactly
}
