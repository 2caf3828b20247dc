/*
 * Tests for the ordering search. tj_sequence steps perm_tj_successor from the identity to list the
 * orderings it visits. search runs perm_tj on sentinel-filled outputs, and column_fitting builds
 * data that a chosen ordering fits exactly. Together they check the visiting order and that only
 * the first perm_tj_orderings(n) orderings are scored. They also cover tie-breaking, the
 * per-reference sums, the inputs that leave the outputs unwritten, and the refusal above the
 * marker limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "order_search/linfit.h"
#include "order_search/perm_tj.h"

using namespace varandel;

namespace {

using Ordering = std::vector<std::int32_t>;

// The first `count` orderings of the sequence, starting at the identity.
std::vector<Ordering> tj_sequence(std::int32_t n, std::int64_t count) {
    // P is 1-based, so it has n+1 entries and slot 0 is unused. Q and A start zeroed and are
    // handed to every successor call, so each call sees what the previous one left in them.
    std::vector<std::int32_t> P(static_cast<std::size_t>(n) + 1), Q(P.size());
    std::vector<unsigned char> A(P.size());
    for (std::int32_t w = 1; w <= n; ++w) P[static_cast<std::size_t>(w)] = w;
    std::vector<Ordering> out;
    for (std::int64_t i = 0; i < count; ++i) {
        // The identity is itself the first ordering, so the successor runs only from i = 1. A
        // count of 1 yields just the identity, and a count of 0 yields nothing.
        if (i > 0) perm_tj_successor(n, P.data(), Q.data(), A.data());
        // Copies P[1..n], dropping the unused slot 0.
        out.emplace_back(P.begin() + 1, P.end());
    }
    return out;
}

struct Search {
    float best = 0.0f;
    Ordering order;
    std::vector<float> ssq;
};

constexpr float untouched_ssq = -7.0f;
constexpr std::int32_t untouched_order = -9;
// perm_tj leaves best at this value, 2^31, when it accepts no ordering, as the later tests expect.
constexpr float no_best = 2147483648.0f;

// Outputs start with sentinels so that writes are visible.
Search search(const std::vector<float>& data, std::int32_t nref, std::int32_t ntest) {
    Search s;
    // max(…, 1) keeps both buffers non-empty for an ntest or nref of zero or below, so data() has
    // storage and the untouched checks have something to inspect.
    s.order.assign(static_cast<std::size_t>(std::max(ntest, 1)), untouched_order);
    s.ssq.assign(static_cast<std::size_t>(std::max(nref, 1)), untouched_ssq);
    perm_tj(data.data(), nref, ntest, s.ssq.data(), s.best, s.order.data());
    return s;
}

// A column whose values lie on a line exactly when the markers are placed in `order`.
std::vector<float> column_fitting(const Ordering& order) {
    // Marker order[w] gets the value w+1. For example, order {3,1,2} gives data {2,3,1}, and
    // reading markers 3, 1, 2 gives 1, 2, 3: a perfect line.
    std::vector<float> data(order.size());
    for (std::size_t w = 0; w < order.size(); ++w)
        data[static_cast<std::size_t>(order[w] - 1)] = static_cast<float>(w + 1);
    return data;
}

} // namespace

TEST(PermTjSuccessor, PlainChangesForThreeAndFour) {
    const std::vector<Ordering> three = {{1, 2, 3}, {1, 3, 2}, {3, 1, 2},
                                         {3, 2, 1}, {2, 3, 1}, {2, 1, 3}};
    EXPECT_EQ(tj_sequence(3, 6), three);
    const std::vector<Ordering> four = {
        {1, 2, 3, 4}, {1, 2, 4, 3}, {1, 4, 2, 3}, {4, 1, 2, 3}, {4, 1, 3, 2}, {1, 4, 3, 2},
        {1, 3, 4, 2}, {1, 3, 2, 4}, {3, 1, 2, 4}, {3, 1, 4, 2}, {3, 4, 1, 2}, {4, 3, 1, 2},
    };
    EXPECT_EQ(tj_sequence(4, 12), four);
}

// The scored half holds each ordering up to reversal exactly once, one neighbour swap apart.
TEST(PermTjSuccessor, ScoredHalfCoversEveryOrderingUpToReversal) {
    for (std::int32_t n = 2; n <= 8; ++n) {
        // Per the counts test, this is n!/2 orderings for n ≥ 2.
        const auto seq = tj_sequence(n, perm_tj_orderings(n));
        std::set<Ordering> seen;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            Ordering sorted = seq[i];
            std::sort(sorted.begin(), sorted.end());
            Ordering identity(static_cast<std::size_t>(n));
            for (std::int32_t w = 0; w < n; ++w) identity[static_cast<std::size_t>(w)] = w + 1;
            ASSERT_EQ(sorted, identity) << "n = " << n << ", ordering " << i;
            Ordering reversed(seq[i].rbegin(), seq[i].rend());
            ASSERT_TRUE(seen.insert(seq[i]).second) << "n = " << n << ", repeat at " << i;
            // The reverse of an ordering must not already have been seen; it could only match
            // itself if the ordering were a palindrome.
            ASSERT_EQ(seen.count(reversed), reversed == seq[i] ? 1u : 0u) << "n = " << n;
            if (i > 0) {
                std::vector<std::size_t> changed;
                for (std::size_t w = 0; w < seq[i].size(); ++w)
                    if (seq[i][w] != seq[i - 1][w]) changed.push_back(w);
                // Consecutive orderings differ in exactly two positions, and the second check
                // makes them adjacent.
                ASSERT_EQ(changed.size(), 2u) << "n = " << n << ", step " << i;
                ASSERT_EQ(changed[1], changed[0] + 1) << "n = " << n << ", step " << i;
            }
        }
    }
}

TEST(PermTj, ScoredCounts) {
    // The count is n!/2 for n ≥ 2 and 0 below that.
    const std::int64_t counts[] = {0, 0, 1, 3, 12, 60, 360, 2520, 20160};
    for (std::int32_t n = 0; n <= 8; ++n) EXPECT_EQ(perm_tj_orderings(n), counts[n]) << n;
    EXPECT_EQ(perm_tj_orderings(-2), 0);
    EXPECT_EQ(perm_tj_orderings(20), 1216451004088320000);
    // 21!/2 is about 2.55e19, beyond int64, so the count saturates at the maximum. 20!/2 still
    // fits.
    EXPECT_EQ(perm_tj_orderings(21), std::numeric_limits<std::int64_t>::max());
}

// The last counted ordering is scored: a column that fits it perfectly makes it the answer.
// The first uncounted one is answered by its reverse, which comes earlier.
TEST(PermTj, ScoresExactlyTheFirstHalf) {
    for (std::int32_t n = 2; n <= 8; ++n) {
        const std::int64_t count = perm_tj_orderings(n);
        // One ordering past the scored half is listed, so the first unscored one can be tried.
        const auto seq = tj_sequence(n, count + 1);
        const Ordering& last = seq[static_cast<std::size_t>(count - 1)];
        const Search hit = search(column_fitting(last), 1, n);
        EXPECT_EQ(hit.best, 0.0f) << "n = " << n;
        EXPECT_EQ(hit.order, last) << "n = " << n;

        const Ordering& next = seq[static_cast<std::size_t>(count)];
        // This ordering is never scored, but its reverse fits the same column perfectly with a
        // negative slope and lies in the scored half.
        const Search rev = search(column_fitting(next), 1, n);
        EXPECT_EQ(rev.best, 0.0f) << "n = " << n;
        EXPECT_EQ(rev.order, Ordering(next.rbegin(), next.rend())) << "n = " << n;
    }
}

TEST(PermTj, WorkedExample) {
    const std::vector<float> data = {0.75f, 0.25f, 0.5f};
    // Scores of the three scored orderings 123, 132, 312.
    const float y[] = {1, 2, 3};
    // Each array is the data read in that ordering; 132 reads markers 1, 3, 2 as 0.75, 0.5, 0.25.
    const float x123[] = {0.75f, 0.25f, 0.5f}, x132[] = {0.75f, 0.5f, 0.25f},
                x312[] = {0.5f, 0.75f, 0.25f};
    // s132 starts at -1, so the expected 0 shows that linfit wrote it.
    float s123 = 0, s132 = -1, s312 = 0;
    linfit(x123, y, 3, s123);
    linfit(x132, y, 3, s132);
    linfit(x312, y, 3, s312);
    // For 123, the x deviations are 0.25, -0.25, 0 with Sxx = 0.125 and Sxy = -0.25. The sum is 2
    // - 0.0625/0.125 = 1.5.
    EXPECT_FLOAT_EQ(s123, 1.5f);
    EXPECT_EQ(s132, 0.0f);
    EXPECT_FLOAT_EQ(s312, 1.5f);

    const Search s = search(data, 1, 3);
    EXPECT_EQ(s.best, 0.0f);
    // Only ordering 132 reaches 0, so it wins.
    EXPECT_EQ(s.order, (Ordering{1, 3, 2}));
    EXPECT_EQ(s.ssq, (std::vector<float>{0.0f}));
}

// Of several orderings with the smallest total the first met wins (strict comparison).
TEST(PermTj, TiesGoToTheFirstOrderingMet) {
    struct Case {
        std::vector<float> data;
        Ordering order;
        float best;
    } cases[] = {
        // 132 and 312 both present x = (0, 0, 3); 132 comes first.
        {{0, 3, 0}, {1, 3, 2}, 0.5f},
        // 123 gives (0, 0, 3) and 312 gives (3, 0, 0): the same total, exactly.
        {{0, 0, 3}, {1, 2, 3}, 0.5f},
    };
    for (const auto& c : cases) {
        const Search s = search(c.data, 1, 3);
        EXPECT_EQ(s.order, c.order);
        // Exact float comparison: tied totals must be bitwise equal.
        EXPECT_EQ(s.best, c.best);
    }
}

// The per-reference sums returned are those of the best ordering, not of the last one scored.
TEST(PermTj, PerReferenceSumsBelongToTheBestOrdering) {
    const std::int32_t ntest = 5, nref = 3;
    const std::vector<float> data = {0.9f,  -0.2f, 0.4f,  0.1f, -0.7f, 0.3f, 0.8f, -0.5f,
                                     -0.1f, 0.6f,  -0.4f, 0.2f, 0.7f,  0.5f, -0.9f};
    const Search s = search(data, nref, ntest);
    ASSERT_EQ(s.order.size(), 5u);
    float total = 0.0f;
    for (std::int32_t r = 0; r < nref; ++r) {
        float x[ntest], y[ntest], ssq = 0;
        for (std::int32_t w = 0; w < ntest; ++w) {
            // Row r of the data holds the ntest values of reference r, indexed by marker minus
            // one.
            x[w] = data[static_cast<std::size_t>(r * ntest + s.order[static_cast<std::size_t>(w)] -
                                                 1)];
            y[w] = static_cast<float>(w + 1);
        }
        linfit(x, y, ntest, ssq);
        // Exact equality: the stored sum must match a fresh linfit of the best ordering, not
        // merely come close.
        EXPECT_EQ(s.ssq[static_cast<std::size_t>(r)], ssq) << "reference " << r + 1;
        total += ssq;
    }
    EXPECT_EQ(s.best, total);
    // A best below no_best shows that some ordering was accepted.
    EXPECT_LT(s.best, no_best);
}

TEST(PermTj, NothingAcceptedLeavesOutputsUntouched) {
    struct Case {
        const char* what;
        std::vector<float> data;
        std::int32_t nref, ntest;
    } cases[] = {
        {"all-0.5 column", {0.1f, 0.9f, -0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f}, 2, 4},
        {"two equal values", {0.25f, 0.25f}, 1, 2},
        {"one test marker", {0.3f}, 1, 1},
        {"no test marker", {0.0f}, 1, 0},
        {"negative ntest", {0.0f}, 2, -3},
    };
    // Each case must leave best at no_best and every buffer slot at its sentinel.
    for (const auto& c : cases) {
        const Search s = search(c.data, c.nref, c.ntest);
        EXPECT_EQ(s.best, no_best) << c.what;
        for (auto v : s.order) EXPECT_EQ(v, untouched_order) << c.what;
        for (auto v : s.ssq) EXPECT_EQ(v, untouched_ssq) << c.what;
    }
}

TEST(PermTj, TwoTestMarkersAcceptTheIdentity) {
    // With two test markers only the identity is scored. Two points always lie on a line, so each
    // sum is near 0.
    const Search s = search({0.75f, -0.5f, 0.1f, 0.2f}, 2, 2);
    EXPECT_EQ(s.order, (Ordering{1, 2}));
    EXPECT_NEAR(s.ssq[0], 0.0f, 1e-6f);
    EXPECT_NEAR(s.ssq[1], 0.0f, 1e-6f);
}

TEST(PermTj, NoReferenceMarkersAcceptTheIdentityWithZero) {
    // With no reference markers every total is 0, so under the strict comparison the first
    // ordering, the identity, wins. ssq is never written.
    const Search s = search({0.0f}, 0, 3);
    EXPECT_EQ(s.best, 0.0f);
    EXPECT_EQ(s.order, (Ordering{1, 2, 3}));
    EXPECT_EQ(s.ssq, (std::vector<float>{untouched_ssq}));
}

TEST(PermTj, RefusesMoreTestMarkersThanItsLimit) {
    // An empty message means the count is within the limit.
    EXPECT_EQ(perm_tj_limit_message(perm_tj_max_ntest), "");
    EXPECT_EQ(perm_tj_limit_message(0), "");
    const std::string message = perm_tj_limit_message(21);
    EXPECT_NE(message.find("at most 20 test markers"), std::string::npos) << message;
    EXPECT_NE(message.find("21"), std::string::npos) << message;

    const std::vector<float> data(21, 0.5f);
    Search s;
    s.order.assign(21, untouched_order);
    s.ssq.assign(1, untouched_ssq);
    // The refusal happens before any ordering is written, as the next check confirms.
    EXPECT_THROW(perm_tj(data.data(), 1, 21, s.ssq.data(), s.best, s.order.data()),
                 std::invalid_argument);
    EXPECT_EQ(s.order, Ordering(21, untouched_order));
}
