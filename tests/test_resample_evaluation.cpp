// A resample evaluated for the bootstrap gives what evaluating every combination whole gives,
// though it only asks the untracked combinations whether they come near the tracked ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "evaluation/engine_search.h"
#include "evaluation/evaluation_loop.h"
#include "evaluation/resample_evaluation.h"
#include "outputs/result_ranking.h"
#include "resampling/resample_draws.h"
#include "resampling/resample_tally.h"

using namespace varandel;

namespace {

// Markers driven by `factors` common factors (0: independent) plus noise, from an integer hash.
Table<float> make_data(std::int32_t lines, std::int32_t n, int factors) {
    // The table is indexed from 1 in both lines and markers, as every loop here shows.
    Table<float> data("RAWDATA", lines, n);
    // Each factor count starts its own stream, so the two data sets differ in their noise too.
    std::uint32_t s = 2024u + static_cast<std::uint32_t>(factors);
    // A linear congruential step; the top 24 bits divided by 16777216 give a value in [-0.5, 0.5).
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    };
    // Each marker has two loadings in [-1, 1): entry 2(m-1) for the first factor and 2(m-1)+1 for
    // the second.
    std::vector<float> load(static_cast<std::size_t>(n * 2));
    for (float& x : load) x = 2.0f * next();
    for (std::int32_t i = 1; i <= lines; ++i) {
        // Both factor values are drawn for every line whatever `factors` is; all markers of a line
        // share them, and that is what correlates the markers.
        const float f1 = next(), f2 = next();
        for (std::int32_t m = 1; m <= n; ++m) {
            // Per-marker noise lies in [-0.25, 0.25), half the range of a raw draw.
            float x = 0.5f * next();
            if (factors >= 1) x += load[static_cast<std::size_t>(2 * (m - 1))] * f1;
            if (factors >= 2) x += load[static_cast<std::size_t>(2 * (m - 1) + 1)] * f2;
            data(i, m) = x;
        }
    }
    return data;
}

TEST(ResampleEvaluation, SkimmedCombinationsChangeNoFigure) {
    // 14 markers give C(14,4) = 1001 reference sets; only the first 240 are used.
    const std::int32_t n = 14, nref = 4, ntest = n - nref, lines = 40, ncomb = 240;
    // The first ncomb reference sets in lexicographic order, each test set its complement.
    Table<std::int32_t> CREF("CREF", ncomb, nref), CTEST("CTEST", ncomb, ntest);
    std::vector<std::int32_t> ref = {1, 2, 3, 4};
    for (std::int32_t c = 1; c <= ncomb; ++c) {
        std::int32_t w = 1;
        for (std::int32_t m = 1; m <= n; ++m) {
            if (std::find(ref.begin(), ref.end(), m) == ref.end()) CTEST(c, w++) = m;
        }
        for (std::int32_t k = 1; k <= nref; ++k) CREF(c, k) = ref[static_cast<std::size_t>(k - 1)];
        // Rightmost position k that can still rise: its ceiling is n-nref+k+1. For example
        // {1,2,3,14}: k=2, giving {1,2,4,5}. k stays at zero or above only while a later subset
        // exists, which holds for 240 of 1001.
        std::int32_t k = nref - 1; // the next subset
        while (ref[static_cast<std::size_t>(k)] == n - nref + k + 1) --k;
        ++ref[static_cast<std::size_t>(k)];
        for (std::int32_t j = k + 1; j < nref; ++j)
            ref[static_cast<std::size_t>(j)] = ref[static_cast<std::size_t>(j - 1)] + 1;
    }
    const EngineSearch search = engine_search(Engine::automatic);
    // One run on correlated markers (two factors) and one on independent markers.
    for (const int factors : {2, 0}) {
        const Table<float> RAWDATA = make_data(lines, n, factors);
        ResampleSpec spec{n, nref, lines, ncomb, 77, {}, {}};
        // Tracked: the full data's best 100 and the first; followed: the best and the first.
        Table<float> SSQ("SSQDATA", ncomb, nref + 1);
        Table<std::int32_t> ORDER("ORDERDATA", ncomb, ntest);
        evaluation_loop(ncomb, n, nref, lines, RAWDATA, CREF, CTEST, SSQ, ORDER, 77, 2,
                        search.each);
        std::vector<std::int32_t> by_total(static_cast<std::size_t>(ncomb));
        std::iota(by_total.begin(), by_total.end(), 1);
        // A stable sort keeps tied totals in combination order, so the tracked set is the same on
        // every run.
        std::stable_sort(by_total.begin(), by_total.end(), [&](std::int32_t a, std::int32_t b) {
            return SSQ(a, nref + 1) < SSQ(b, nref + 1);
        });
        spec.tracked.assign(by_total.begin(), by_total.begin() + 100);
        // Combination 1 is added if it is not among the best 100, so up to 101 are tracked.
        if (std::find(spec.tracked.begin(), spec.tracked.end(), 1) == spec.tracked.end())
            spec.tracked.push_back(1);
        // If the best combination is 1, both followed entries name the same combination.
        spec.followed = {by_total[0], 1};

        // One work object is reused for both resamples, so state carried between calls must not
        // change the figures.
        ResampleWork work(spec);
        for (const std::int32_t r : {1, 2}) {
            const ResampleUnit got =
                evaluate_resample(spec, RAWDATA, CREF, CTEST, r, 2, search, work);
            // Every combination evaluated whole on the same resample.
            std::vector<std::int32_t> taken(static_cast<std::size_t>(lines));
            // The same resample is rebuilt independently: lines drawn by the spec's key and r,
            // then whole lines copied.
            Table<float> resampled("RAWDATA", lines, n);
            bootstrap_lines(spec.key, r, lines, taken.data());
            bootstrap_values(RAWDATA.data(), lines, n, taken.data(), resampled.data());
            // This overwrites SSQ and ORDER; the full-data figures are no longer needed once
            // tracked and followed are fixed.
            evaluation_loop(ncomb, n, nref, lines, resampled, CREF, CTEST, SSQ, ORDER,
                            resample_fallback_key(spec.key, r), 1, search.each);
            const ResampleOutcome want =
                resample_outcome(ncomb, spec.tracked, SSQ.column(nref + 1));
            EXPECT_EQ(got.outcome.winners, want.winners) << "factors " << factors << " r " << r;
            EXPECT_EQ(got.outcome.ranks, want.ranks) << "factors " << factors << " r " << r;
            EXPECT_EQ(got.outcome.totals, want.totals) << "factors " << factors << " r " << r;
            ASSERT_EQ(got.orders.size(), 2u);
            for (std::size_t f = 0; f < 2; ++f) {
                std::vector<std::int32_t> order;
                // The expected order is the followed combination's row of test-marker positions.
                for (std::int32_t k = 1; k <= ntest; ++k)
                    order.push_back(ORDER(spec.followed[f], k));
                EXPECT_EQ(got.orders[f], order) << "factors " << factors << " r " << r;
            }
        }
    }
}

} // namespace
