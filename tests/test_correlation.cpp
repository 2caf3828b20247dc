/*
 * Checks the Pearson kernel, the near-zero fallback value, the keyed uniform draw and the two
 * distance-matrix builders against values worked out in this file. pearson wraps the kernel with
 * one fixed key. pearson_with_work_vectors recomputes the coefficient step by step, so results can
 * be compared bit for bit. Where the covariance is zero, the expected value is
 * near_zero_correlation of uniform_draw(key, comb, pair), so a test passes the same combination
 * and pair to both sides. The ComputeDistance fixture builds a column-major RAWDATA of six
 * markers, and all the matrix tests share it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "correlation/computedistance.h"
#include "correlation/pearsoncorrelation.h"
#include "correlation/uniform_draw.h"

using namespace varandel;

namespace {

// Largest magnitude a fallback value may take; RangeUsesWidenedConstant pins
// near_zero_correlation(0.0) to exactly its negative.
constexpr double near_zero_bound = 5.000000058430487e-8;
// One key for every call, so the fallback draws of the kernel and of the expected values match.
constexpr std::uint64_t key = 0x0123456789abcdefULL;

float pearson(const std::vector<float>& X, const std::vector<float>& Y, std::int32_t comb = 1,
              std::int64_t pair = 0) {
    // -99 marks a result the kernel never wrote.
    float r = -99.0f;
    // comb and pair choose the random draw used when the covariance is zero.
    pearsoncorrelation(static_cast<std::int32_t>(X.size()), X.data(), Y.data(), r, key, comb, pair);
    return r;
}

// The coefficient computed step by step with the five stored work vectors, as the numbers are
// defined; the kernel keeps no vectors and must agree with this to the last bit.
float pearson_with_work_vectors(const std::vector<float>& X, const std::vector<float>& Y) {
    const std::size_t count = X.size();
    const float fcount = static_cast<float>(count);
    std::vector<float> XDEV(count), YDEV(count), XDEVYDEV(count), XDEVXDEV(count), YDEVYDEV(count);
    float xs = 0.0f, ys = 0.0f;
    for (float x : X) xs += x;
    for (float y : Y) ys += y;
    // Means first, then deviations from them, with every sum accumulated in float in index order;
    // the kernel must reproduce this order and precision bit for bit.
    const float xmean = xs / fcount, ymean = ys / fcount;
    for (std::size_t i = 0; i < count; ++i) {
        XDEV[i] = X[i] - xmean;
        YDEV[i] = Y[i] - ymean;
        XDEVYDEV[i] = XDEV[i] * YDEV[i];
        XDEVXDEV[i] = XDEV[i] * XDEV[i];
        YDEVYDEV[i] = YDEV[i] * YDEV[i];
    }
    float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
    for (float v : XDEVYDEV) sxy += v;
    for (float v : XDEVXDEV) sxx += v;
    for (float v : YDEVYDEV) syy += v;
    // Population form: the covariance and both variances are divided by count.
    const float cov = sxy / fcount;
    return cov / (std::sqrt(sxx / fcount) * std::sqrt(syy / fcount));
}

// Deterministic pseudo-measurements with 2 decimals.
std::vector<float> series(std::uint32_t seed, std::size_t count, float offset) {
    std::vector<float> v(count);
    for (auto& x : v) {
        // Unsigned 32-bit linear congruential step that wraps modulo 2^32; seed >> 20 keeps the
        // top 12 bits (0 to 4095), so each value lies in offset + [0, 40.95].
        seed = seed * 1664525u + 1013904223u;
        x = offset + static_cast<float>(seed >> 20) / 100.0f;
    }
    return v;
}

} // namespace

TEST(PearsonCorrelation, KnownCoefficients) {
    const std::vector<float> X{1.5f, 2.25f, 7.0f, 3.125f, 0.5f};
    std::vector<float> minusX;
    for (float x : X) minusX.push_back(-x);
    EXPECT_NEAR(pearson(X, X), 1.0f, 1e-6f);
    EXPECT_NEAR(pearson(X, minusX), -1.0f, 1e-6f);
    // Both means are 2.5, the four deviation products are 0.75 each (sum 3) and each sum of
    // squares is 5, so r = 3/5 = 0.6.
    EXPECT_FLOAT_EQ(pearson({1, 2, 3, 4}, {2, 1, 4, 3}), 0.6f);
    // The coefficient itself, with its sign: no 1 - r, no absolute value.
    EXPECT_FLOAT_EQ(pearson({1, 2, 3, 4}, {3, 4, 1, 2}), -0.6f);
}

TEST(PearsonCorrelation, SequentialSinglePrecisionSums) {
    for (std::uint32_t s = 1; s <= 6; ++s) {
        // Offsets of 1000 to 6000 keep X far from zero, so the float sums round and another
        // summation order or a wider accumulator would show in the last bits.
        const auto X = series(s, 137, 1000.0f * static_cast<float>(s));
        const auto Y = series(s + 100, 137, 3.0f);
        const float r = pearson(X, Y);
        const float want = pearson_with_work_vectors(X, Y);
        // Compared as bit patterns, so a one-ulp difference fails.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(want)) << s;
    }
}

TEST(PearsonCorrelation, ZeroCovarianceDrawsNearZeroValue) {
    struct Case {
        std::vector<float> X, Y;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 5, 2, 8}},   // uniform X
        {{4, 1, 3, 9}, {2, 2, 2, 2}},   // uniform Y, mean exactly representable
        {{1, 2, 3}, {1, 0, 1}},         // neither uniform, covariance exactly zero
        {{-0.0f, 0.0f}, {0.0f, -0.0f}}, // signed zeros
    };
    std::vector<float> seen;
    // pair doubles as the case index, so each case draws from its own pair of combination 7.
    for (std::int64_t pair = 0; pair < 4; ++pair) {
        const auto& c = cases[pair];
        const float r = pearson(c.X, c.Y, 7, pair);
        // Each result must be exactly the fallback for this key, combination and pair, and must
        // lie within the bound.
        EXPECT_EQ(r, near_zero_correlation(uniform_draw(key, 7, pair))) << pair;
        EXPECT_LE(std::fabs(static_cast<double>(r)), near_zero_bound) << pair;
        seen.push_back(r);
    }
    // All four draws differ, which shows the pair index reaches the draw.
    for (std::size_t a = 0; a < seen.size(); ++a)
        for (std::size_t b = a + 1; b < seen.size(); ++b) EXPECT_NE(seen[a], seen[b]);
    // Asking again for the same pair gives the same value.
    EXPECT_EQ(pearson({1, 2, 3}, {1, 0, 1}, 7, 2), seen[2]);
}

TEST(PearsonCorrelation, NoValuesGiveNaN) {
    float r = 0.0f;
    // Zero values with null pointers must give NaN, not a draw; r starts at 0, so a skipped write
    // fails.
    pearsoncorrelation(0, nullptr, nullptr, r, key, 1, 0);
    EXPECT_TRUE(std::isnan(r));
}

TEST(NearZeroCorrelation, RangeUsesWidenedConstant) {
    // The expected values lie on a line from -near_zero_bound at 0 through 0 at 0.5; at 0.75 the
    // value is a quarter of twice the bound, the factor written out in the last check.
    EXPECT_EQ(static_cast<double>(near_zero_correlation(0.0)), -near_zero_bound);
    EXPECT_EQ(near_zero_correlation(0.5), 0.0f);
    const double below_one = std::nextafter(1.0, 0.0);
    EXPECT_LE(static_cast<double>(near_zero_correlation(below_one)), near_zero_bound);
    EXPECT_GT(near_zero_correlation(below_one), 4.99e-8f);
    EXPECT_EQ(near_zero_correlation(0.75), static_cast<float>(0.25 * 1.0000000116860974e-7));
}

TEST(UniformDraw, DeterministicUniformAndKeyed) {
    // The first int goes into the high 32 bits and the second into the low 32 bits; -1 contributes
    // its two's-complement bits 0xffffffff.
    EXPECT_EQ(random_key({5, 5}), (std::uint64_t{5} << 32) | 5u);
    EXPECT_EQ(random_key({-1, 1}), 0xffffffff00000001ULL);

    const std::uint64_t k = random_key({983050849, 983050849});
    // The same arguments give the same draw; swapping comb and pair, or changing the key or the
    // pair by one, gives another draw.
    EXPECT_EQ(uniform_draw(k, 3, 4), uniform_draw(k, 3, 4));
    EXPECT_NE(uniform_draw(k, 3, 4), uniform_draw(k, 4, 3));
    EXPECT_NE(uniform_draw(k, 3, 4), uniform_draw(k + 1, 3, 4));
    EXPECT_NE(uniform_draw(k, 3, 4), uniform_draw(k, 3, 5));

    // A coarse histogram over many counters: every tenth of [0, 1) gets its share.
    constexpr int draws = 200000;
    int bins[10] = {};
    double sum = 0.0;
    for (int i = 0; i < draws; ++i) {
        // Combinations 1 to 2000, each with pairs 0 to 99, so no two draws share their arguments.
        const double u = uniform_draw(k, 1 + i / 100, i % 100);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
        // The asserts keep u*10 below 10, so the bin index stays within 0 to 9.
        ++bins[static_cast<int>(u * 10.0)];
    }
    EXPECT_NEAR(sum / draws, 0.5, 0.005);
    // Each bin must hold 20000 draws, give or take 2000.
    for (int b : bins) EXPECT_NEAR(b, draws / 10, draws / 100);
}

class ComputeDistance : public ::testing::Test {
  protected:
    // 6 markers over 9 lines, one marker contiguous; marker 6 is uniform.
    static constexpr std::int32_t lines = 9, n = 6;
    // Column-major: marker m fills indices (m-1)*lines to m*lines-1; markers 1 to 5 come from
    // series and marker 6 is all 2.0.
    std::vector<float> RAWDATA;
    void SetUp() override {
        for (std::uint32_t m = 1; m <= 5; ++m) {
            const auto col = series(m * 31, lines, static_cast<float>(m));
            RAWDATA.insert(RAWDATA.end(), col.begin(), col.end());
        }
        RAWDATA.insert(RAWDATA.end(), lines, 2.0f);
    }
    // m is 1-based; returns a copy of that marker's lines values.
    std::vector<float> column(std::int32_t m) const {
        const auto* p = RAWDATA.data() + (m - 1) * lines;
        return {p, p + lines};
    }
};

TEST_F(ComputeDistance, TestMarkersByReferenceMarkers) {
    // 3 reference and 3 test markers in scrambled order: entry (i, j) at (j-1)*ntest + (i-1).
    const std::int32_t REFSET[] = {5, 1, 3}, TESTSET[] = {4, 2, 6};
    std::vector<float> CORRDATA(9, -99.0f);
    // n = 6 markers with nref = 3 leave 3 test markers; combination 11 chooses the draws for
    // zero-covariance entries.
    computedistance(RAWDATA.data(), REFSET, TESTSET, n, 3, lines, CORRDATA.data(), key, 11);
    for (std::int32_t i = 1; i <= 3; ++i) {
        for (std::int32_t j = 1; j <= 3; ++j) {
            const float got = CORRDATA[static_cast<std::size_t>((j - 1) * 3 + (i - 1))];
            // The pair index runs row-major over (test, reference) while storage is column-major:
            // test marker 6 (i=3) against reference 1 (j=2) is stored at index 5 but drawn as pair
            // 7.
            const std::int64_t pair = (i - 1) * 3 + (j - 1);
            EXPECT_EQ(got, pearson(column(TESTSET[i - 1]), column(REFSET[j - 1]), 11, pair))
                << i << "," << j;
        }
    }
    // Test marker 6 is uniform: its row holds the draws of pairs 6, 7, 8 of combination 11.
    for (std::int32_t j = 1; j <= 3; ++j)
        EXPECT_EQ(CORRDATA[static_cast<std::size_t>((j - 1) * 3 + 2)],
                  near_zero_correlation(uniform_draw(key, 11, 6 + (j - 1))));
}

TEST_F(ComputeDistance, TwoTestRowsThreeReferenceColumns) {
    // With n = 5 and nref = 3 the matrix is 2 x 3; nothing beyond its 6 entries is written.
    const std::int32_t REFSET[] = {1, 2, 3}, TESTSET[] = {4, 5};
    std::vector<float> CORRDATA(8, -99.0f);
    // Entry (i, j) is stored at (j-1)*2 + (i-1): index 1 holds test 5 against reference 1, index 2
    // holds test 4 against reference 2, and index 5 holds test 5 against reference 3.
    computedistance(RAWDATA.data(), REFSET, TESTSET, 5, 3, lines, CORRDATA.data(), key, 1);
    EXPECT_EQ(CORRDATA[1], pearson(column(5), column(1)));
    EXPECT_EQ(CORRDATA[2], pearson(column(4), column(2)));
    EXPECT_EQ(CORRDATA[5], pearson(column(5), column(3)));
    EXPECT_EQ(CORRDATA[6], -99.0f);
    EXPECT_EQ(CORRDATA[7], -99.0f);
}

TEST_F(ComputeDistance, NoTestMarkersLeaveMatrixUntouched) {
    const std::int32_t REFSET[] = {1, 2, 3};
    std::vector<float> CORRDATA(3, -99.0f);
    // nref equal to n, and n below nref, both leave no test rows; TESTSET is null, and CORRDATA
    // must stay as filled.
    computedistance(RAWDATA.data(), REFSET, nullptr, 3, 3, lines, CORRDATA.data(), key, 1);
    computedistance(RAWDATA.data(), REFSET, nullptr, 2, 3, lines, CORRDATA.data(), key, 1);
    EXPECT_EQ(CORRDATA, std::vector<float>(3, -99.0f));
}

TEST_F(ComputeDistance, PairTableGivesTheSameMatrixBitForBit) {
    // Every combination of 3 reference and 3 test markers out of the 6, random fallbacks of the
    // uniform marker included, with the coefficients computed per combination or once per job.
    const PairCorrelations pairs = pair_correlations(RAWDATA.data(), n, lines, 2);
    // In each set the first three entries are reference markers and the last three are test
    // markers; marker 6 is a test marker in the first and last sets and a reference marker in the
    // second.
    const std::int32_t sets[][6] = {{5, 1, 3, 4, 2, 6}, {6, 2, 1, 3, 4, 5}, {1, 2, 3, 4, 5, 6}};
    std::int32_t comb = 1;
    for (const auto& set : sets) {
        // The two vectors start with different fill values, so an entry written by only one path
        // shows up as a mismatch.
        std::vector<float> direct(9, -99.0f), shared(9, -98.0f);
        computedistance(RAWDATA.data(), set, set + 3, n, 3, lines, direct.data(), key, comb);
        computedistance_from_pairs(pairs, set, set + 3, 3, shared.data(), key, comb);
        for (std::size_t k = 0; k < direct.size(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(shared[k]),
                      std::bit_cast<std::uint32_t>(direct[k]))
                << "combination " << comb << ", entry " << k;
        // A new combination number per set gives each set its own fallback draws.
        ++comb;
    }
}
