// The statistics of the repeated evaluations on data whose answer is known: the keyed draws, the
// streaming tally, the quantiles, Kendall's tau with reversed orderings, the permutation test and
// the q-values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "order_search/best_order.h"
#include "order_search/perm_tj.h"
#include "resampling/ordering_stability.h"
#include "resampling/permutation_test.h"
#include "resampling/resample_draws.h"
#include "resampling/resample_tally.h"
#include "resampling/resample_unit.h"

namespace varandel {
namespace {

constexpr double NA = std::numeric_limits<double>::quiet_NaN();
constexpr float none = 2147483648.0f;

// Equal key and resample index give equal draws, and changing either one changes them; drawn lines
// are 0-based.
TEST(ResampleDraws, BootstrapLinesAreKeyedAndInRange) {
    std::vector<std::int32_t> a(50), b(50), c(50), d(50);
    bootstrap_lines(7, 1, 50, a.data());
    bootstrap_lines(7, 1, 50, b.data());
    bootstrap_lines(7, 2, 50, c.data());
    bootstrap_lines(8, 1, 50, d.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    for (std::int32_t line : a) EXPECT_TRUE(line >= 0 && line < 50);
    // With replacement: 50 draws from 50 lines repeat some line (all distinct has p ~ 1e-21).
    std::sort(a.begin(), a.end());
    // After sorting, any repeated line sits next to its twin, so adjacent_find finds it.
    EXPECT_NE(std::adjacent_find(a.begin(), a.end()), a.end());
}

TEST(ResampleDraws, BootstrapValuesTakeWholeLines) {
    // The values are stored marker by marker: marker 1 holds {1,2,3} and marker 2 holds
    // {10,20,30}.
    const float RAWDATA[] = {1, 2, 3, 10, 20, 30}; // 3 lines x 2 markers
    const std::int32_t LINES[] = {2, 2, 0};
    float out[6];
    bootstrap_values(RAWDATA, 3, 2, LINES, out);
    EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{3, 3, 1, 30, 30, 10}));
}

TEST(ResampleDraws, PermutationShufflesEachReferenceColumnOnItsOwn) {
    const std::int32_t ntest = 8, nref = 3;
    std::vector<float> data(ntest * nref), a(data.size()), b(data.size()), c(data.size());
    // Column j holds the distinct values j*ntest through (j+1)*ntest-1, so each shuffled column
    // can be traced to its source.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<float>(k);
    // The three calls differ only in the last argument, which alone changes the shuffle.
    permute_reference_columns(data.data(), nref, ntest, 5, 4, 1, a.data());
    permute_reference_columns(data.data(), nref, ntest, 5, 4, 1, b.data());
    permute_reference_columns(data.data(), nref, ntest, 5, 4, 2, c.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    bool columns_differ = false;
    for (std::int32_t j = 0; j < nref; ++j) {
        std::vector<float> column(a.begin() + j * ntest, a.begin() + (j + 1) * ntest);
        std::vector<float> sorted = column;
        std::sort(sorted.begin(), sorted.end());
        // Each output column holds exactly its own column's values, only reordered.
        EXPECT_EQ(sorted,
                  std::vector<float>(data.begin() + j * ntest, data.begin() + (j + 1) * ntest));
        // Column j, shifted back by j*ntest, is compared with column 0; had every column received
        // the same shuffle, all would match.
        if (j > 0)
            for (std::int32_t i = 0; i < ntest; ++i)
                columns_differ |= column[i] - static_cast<float>(j * ntest) != a[i];
    }
    EXPECT_TRUE(columns_differ);
}

TEST(ResampleTally, TiesShareTheWinAndRanksFollowTotals) {
    // There are four combinations, with combinations 1 and 3 tracked; ranks and totals are kept
    // only for the tracked ones.
    ResampleTally t = start_tally(4, {1, 3});
    const float r1[] = {1.0f, 2.0f, 3.0f, 4.0f}; // 1 wins
    // The tie at 1.0 splits the win 0.5 each. Combination 1's total of 2 has two lower totals, so
    // its rank is 3; the rank is one plus the count of strictly lower totals.
    const float r2[] = {2.0f, 1.0f, 1.0f, none}; // 2 and 3 share; 4 accepted nothing
    // With no totals at all there is no win, and every tracked rank is 1.
    const float r3[] = {none, none, none, none}; // nobody wins
    tally_resample(t, r1);
    tally_resample(t, r2);
    tally_resample(t, r3);
    EXPECT_EQ(t.resamples, 3);
    EXPECT_EQ(t.wins, (std::vector<double>{1.0, 0.5, 0.5, 0.0}));
    EXPECT_EQ(t.ranks[0], (std::vector<std::int32_t>{1, 3, 1}));
    EXPECT_EQ(t.ranks[1], (std::vector<std::int32_t>{3, 1, 1}));
    // Combination 1 got a total in only two of the three resamples, so it has two entries.
    EXPECT_EQ(t.totals[0], (std::vector<float>{1.0f, 2.0f}));
}

TEST(ResampleTally, NearestRankQuantiles) {
    std::vector<double> v;
    // The values go in unsorted, from 20 down to 1. The nearest rank is ceil(p*N): 0.05*20=1,
    // 0.5*20=10, 0.95*20=19.
    for (int k = 20; k >= 1; --k) v.push_back(k);
    EXPECT_EQ(nearest_rank_quantile(v, 0.05), 1);
    EXPECT_EQ(nearest_rank_quantile(v, 0.5), 10);
    EXPECT_EQ(nearest_rank_quantile(v, 0.95), 19);
    EXPECT_EQ(nearest_rank_quantile({7}, 0.95), 7);
    EXPECT_TRUE(std::isnan(nearest_rank_quantile({}, 0.5)));
    const Quantiles q = interval_of({3, 1, 2});
    EXPECT_EQ(q.low, 1);
    EXPECT_EQ(q.median, 2);
    EXPECT_EQ(q.high, 3);
}

TEST(OrderingStability, KendallTauAndReversedOrderings) {
    const std::int32_t ref[] = {1, 2, 3, 4};
    const std::int32_t same[] = {1, 2, 3, 4};
    const std::int32_t reversed[] = {4, 3, 2, 1};
    const std::int32_t one_swap[] = {2, 1, 3, 4};
    EXPECT_EQ(kendall_tau(same, ref, 4), 1.0);
    EXPECT_EQ(kendall_tau(reversed, ref, 4), -1.0);
    // One swap out of the 4*3/2 = 6 pairs leaves 5 concordant and 1 discordant, so (5-1)/6.
    EXPECT_DOUBLE_EQ(kendall_tau(one_swap, ref, 4), 4.0 / 6.0);
    // A single marker has no pairs, and tau is 0.
    EXPECT_EQ(kendall_tau(same, ref, 1), 0.0);
    EXPECT_EQ(aligned_ordering(reversed, ref, 4), (std::vector<std::int32_t>{1, 2, 3, 4}));

    // The reverse of the reference counts as the reference itself.
    OrderingStability s = start_stability({1, 2, 3, 4});
    add_ordering(s, reversed);
    add_ordering(s, one_swap);
    add_ordering(s, same);
    // The reversed ordering is aligned first and so scores tau 1, the same as the identical one.
    EXPECT_EQ(s.taus, (std::vector<double>{1.0, 4.0 / 6.0, 1.0}));
    // positions[m-1] lists where marker m sat in each aligned ordering: marker 1 is first, second
    // in the swap, then first.
    EXPECT_EQ(s.positions[0], (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(s.positions[3], (std::vector<double>{4, 4, 4}));
}

// A matrix whose columns all rise with the positions 1..ntest in the order `order` (planted
// agreement), or independent values.
std::vector<float> planted_matrix(std::int32_t ntest, std::int32_t nref, bool agree,
                                  std::uint32_t seed) {
    // The columns are stored one after another, ntest values each.
    std::vector<float> data(static_cast<std::size_t>(ntest * nref));
    std::uint32_t x = seed;
    const auto noise = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    };
    // Agreeing values rise by 0.1 per position with noise of only ±0.01, so every column keeps the
    // same order; otherwise the values are uniform in [-0.5, 0.5).
    for (std::int32_t j = 0; j < nref; ++j)
        for (std::int32_t i = 0; i < ntest; ++i)
            data[static_cast<std::size_t>(j * ntest + i)] =
                agree ? 0.1f * static_cast<float>(i) + 0.02f * noise() : noise();
    return data;
}

// The permutation test's question answered by the literal search.
bool literal_at_most(const float* DATA, std::int32_t nref, std::int32_t ntest, float observed) {
    // The question is whether the best total over orderings reaches the observed total or goes
    // below it.
    return best_total_at_most(Engine::reference, DATA, nref, ntest, observed);
}

TEST(PermutationTest, PlantedAgreementIsSignificantAndIndependenceIsNot) {
    const std::int32_t ntest = 7, nref = 4, P = 199;
    float ssq[nref], best = none;
    std::int32_t order[ntest];
    const std::vector<float> agree = planted_matrix(ntest, nref, true, 3);
    // perm_tj writes the observed best total into `best`, and that total is the threshold below.
    perm_tj(agree.data(), nref, ntest, ssq, best, order);
    const std::int32_t count =
        null_totals_at_most(agree.data(), nref, ntest, best, 11, 1, 1, P, literal_at_most);
    // The p-value is (count+1)/(P+1), as the next test shows. With P=199, p is below 0.01 only
    // when the count is 0, which gives 1/200.
    EXPECT_LT(permutation_p(count, P), 0.01);

    // Independent columns: the observed best is what chance gives, so p is small in few seeds.
    int small = 0;
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const std::vector<float> data = planted_matrix(ntest, nref, false, seed);
        perm_tj(data.data(), nref, ntest, ssq, best, order);
        const std::int32_t c =
            null_totals_at_most(data.data(), nref, ntest, best, seed, 1, 1, 49, literal_at_most);
        // (c+1)/50 < 0.05 holds only for c at most 1.
        small += permutation_p(c, 49) < 0.05;
        // Permutations counted in parts add up to the whole.
        EXPECT_EQ(c, null_totals_at_most(data.data(), nref, ntest, best, seed, 1, 1, 20,
                                         literal_at_most) +
                         null_totals_at_most(data.data(), nref, ntest, best, seed, 1, 21, 49,
                                             literal_at_most));
    }
    // At most 3 of 10 independent seeds may look significant.
    EXPECT_LE(small, 3);
}

TEST(PermutationTest, PValueAndBenjaminiHochberg) {
    EXPECT_DOUBLE_EQ(permutation_p(0, 99), 0.01);
    EXPECT_DOUBLE_EQ(permutation_p(99, 99), 1.0);
    // NaN is left out, so m = 4. Sorted p 0.005, 0.01, 0.03, 0.04 give p*4/rank = 0.02, 0.02,
    // 0.04, 0.04, and the q-values take the running minimum from the top.
    const std::vector<double> q = benjamini_hochberg({0.01, 0.04, 0.03, 0.005, NA});
    EXPECT_DOUBLE_EQ(q[0], 0.02);
    EXPECT_DOUBLE_EQ(q[1], 0.04);
    EXPECT_DOUBLE_EQ(q[2], 0.04);
    EXPECT_DOUBLE_EQ(q[3], 0.02);
    EXPECT_TRUE(std::isnan(q[4]));
    // Sorted {0.8, 0.9}: 0.8*2/1 = 1.6 is lowered to 0.9*2/2 = 0.9 by the running minimum.
    EXPECT_EQ(benjamini_hochberg({0.9, 0.8})[0], 0.9); // capped by the larger p, never above 1
    EXPECT_TRUE(benjamini_hochberg({}).empty());
}

// A resample's unit as the checkpoint keeps it reads back to the same tally, bit for bit; a
// payload cut short, lengthened or with a count beyond its size is refused.
TEST(ResampleUnit, RoundTripAndMalformedPayloads) {
    // One tally is fed the totals directly, the other only outcomes read back from payloads.
    ResampleTally direct = start_tally(4, {2, 4});
    ResampleTally replayed = start_tally(4, {2, 4});
    // The largest float keeps combination 4 from winning in r=1. The expected wins follow: 2 and 3
    // tie in r=1, and 1 wins r=2.
    const float no = std::numeric_limits<float>::max();
    const float totals[2][4] = {{0.5f, 0.25f, 0.25f, no}, {0.1f, 0.3f, 0.2f, 0.7f}};
    for (std::int32_t r = 1; r <= 2; ++r) {
        ResampleUnit unit;
        unit.r = r;
        unit.constant = r == 2;
        unit.outcome = resample_outcome(direct.ncomb, direct.tracked, totals[r - 1]);
        // An empty second order checks that empty lists survive the round trip.
        unit.orders = {{3, 1, 2}, {}};
        tally_resample(direct, totals[r - 1]);
        ResampleUnit back;
        ASSERT_TRUE(read_resample_unit(resample_unit_payload(unit), back));
        EXPECT_EQ(back.r, r);
        EXPECT_EQ(back.constant, r == 2);
        EXPECT_EQ(back.orders, unit.orders);
        // Equal tallies show the outcome alone carries all the tally needs, without the full
        // totals array.
        tally_outcome(replayed, back.outcome);
    }
    EXPECT_EQ(direct.wins, replayed.wins);
    EXPECT_EQ(direct.ranks, replayed.ranks);
    EXPECT_EQ(direct.totals, replayed.totals);
    EXPECT_EQ(direct.wins, (std::vector<double>{1.0, 0.5, 0.5, 0.0}));

    ResampleUnit unit;
    unit.outcome = {{1}, {1, 2}, {0.5f, 0.75f}};
    const std::string payload = resample_unit_payload(unit);
    ResampleUnit back;
    // Both one byte short and one byte extra are refused, so the length must match exactly.
    EXPECT_FALSE(read_resample_unit(payload.substr(0, payload.size() - 1), back));
    EXPECT_FALSE(read_resample_unit(payload + "x", back));
    std::string counted = payload;
    // A raised count claims more winners than the payload holds.
    counted[8] = '\x7f'; // the winners' count
    EXPECT_FALSE(read_resample_unit(counted, back));

    PermutationUnit block{7, 11, 20, 3}, read;
    ASSERT_TRUE(read_permutation_unit(permutation_unit_payload(block), read));
    EXPECT_EQ(std::vector<std::int32_t>({read.comb, read.first, read.last, read.count}),
              std::vector<std::int32_t>({7, 11, 20, 3}));
    // Dropping the first byte must be refused.
    EXPECT_FALSE(read_permutation_unit(permutation_unit_payload(block).substr(1), read));
}

} // namespace
} // namespace varandel
