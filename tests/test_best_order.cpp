// The fast exact engines against the literal search, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "order_search/best_order.h"
#include "order_search/best_order_enumerate.h"
#include "order_search/box_bound.h"
#include "order_search/ellipsoid_bound.h"
#include "order_search/linfit.h"
#include "order_search/linfit_error_bound.h"
#include "order_search/literal_best.h"
#include "order_search/order_rank.h"
#include "order_search/perm_tj.h"
#include "order_search/plane_sweep.h"
#include "order_search/tilt_bound.h"
#include "order_search/twins.h"

namespace varandel {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int case_divisor = 2; // the sanitizer build runs the literal search about 2.5x slower
#else
constexpr int case_divisor = 1;
#endif

// The thread sanitizer slows serial code some tenfold; the serial soaks then stay small there
// (the other builds run them in full).
#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif
#else
constexpr bool thread_sanitizer = false;
#endif

// A longer soak: VARANDEL_BEST_ORDER_SOAK=k runs k times the random cases.
int soak_factor() {
    const char* text = std::getenv("VARANDEL_BEST_ORDER_SOAK");
    const int k = text != nullptr ? std::atoi(text) : 1;
    return k > 1 ? k : 1;
}

// The outputs of one search, with the outputs pre-filled so that "left untouched" shows.
struct Outcome {
    float best = 0.0f;
    std::vector<float> ssq;
    std::vector<std::int32_t> order;
};

bool same_bits(const Outcome& a, const Outcome& b) {
    if (std::bit_cast<std::uint32_t>(a.best) != std::bit_cast<std::uint32_t>(b.best)) return false;
    if (a.order != b.order || a.ssq.size() != b.ssq.size()) return false;
    for (std::size_t r = 0; r < a.ssq.size(); ++r)
        if (std::bit_cast<std::uint32_t>(a.ssq[r]) != std::bit_cast<std::uint32_t>(b.ssq[r]))
            return false;
    return true;
}

std::string describe(const Outcome& o) {
    std::string s = "best ";
    s += std::to_string(o.best);
    s += " order";
    for (std::int32_t w : o.order) {
        s += ' ';
        s += std::to_string(w);
    }
    return s;
}

template <class Search>
Outcome outcome_of(const std::vector<float>& data, std::int32_t nref, std::int32_t ntest,
                   Search&& search) {
    Outcome o;
    o.ssq.assign(static_cast<std::size_t>(std::max(nref, 0)), -7.0f);
    o.order.assign(static_cast<std::size_t>(std::max(ntest, 0)), -3);
    search(data.data(), nref, ntest, o.ssq.data(), o.best, o.order.data());
    return o;
}

Outcome reference(const std::vector<float>& data, std::int32_t nref, std::int32_t ntest) {
    return outcome_of(data, nref, ntest, perm_tj);
}

// An engine with branch and bound's bounds pinned, so that the strong bounds meet the small
// sizes where the literal search can judge them.
struct Method {
    Engine engine;
    BnbBounds bounds;
    const char* name;
};
constexpr Method bnb_plain{Engine::bnb, BnbBounds::plain, "bnb plain"};
constexpr Method bnb_strong{Engine::bnb, BnbBounds::strong, "bnb strong"};
// Every strong bound at every child, where the search leaves out those that rarely prune.
constexpr Method bnb_every{Engine::bnb, BnbBounds::every, "bnb every"};
constexpr Method directions{Engine::directions, BnbBounds::automatic, "directions"};
constexpr Method fast_methods[] = {{Engine::automatic, BnbBounds::automatic, "auto"},
                                   {Engine::enumerate, BnbBounds::automatic, "enumerate"},
                                   bnb_plain,
                                   bnb_strong,
                                   bnb_every,
                                   directions};

Outcome with_method(const Method& method, const std::vector<float>& data, std::int32_t nref,
                    std::int32_t ntest, bool parallel = false) {
    return outcome_of(
        data, nref, ntest,
        [&](const float* d, std::int32_t r, std::int32_t t, float* s, float& b, std::int32_t* o) {
            BestOrderOptions options;
            options.threads = parallel ? omp_get_max_threads() : 1;
            options.bounds = method.bounds;
            best_order(method.engine, d, r, t, s, b, o, options);
        });
}

Outcome with_engine(Engine engine, const std::vector<float>& data, std::int32_t nref,
                    std::int32_t ntest) {
    return with_method(Method{engine, BnbBounds::automatic, ""}, data, nref, ntest);
}

// ---- random correlation matrices of every kind ----

enum class Kind {
    noise,
    one_factor,
    two_factors,
    integer_duplicates, // integer scores, duplicated and uniform markers
    near_constant,      // one column nearly constant
    tiny_column,        // one column of random near-zero values, as for a uniform marker
    nan_column,
};
constexpr Kind all_kinds[] = {
    Kind::noise,         Kind::one_factor,  Kind::two_factors, Kind::integer_duplicates,
    Kind::near_constant, Kind::tiny_column, Kind::nan_column};

// Single-precision Pearson coefficient with the random near-zero value for zero covariance.
float pearson(const std::vector<float>& x, const std::vector<float>& y, std::mt19937_64& rng) {
    const auto n = static_cast<float>(x.size());
    float sx = 0, sy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    const float mx = sx / n, my = sy / n;
    float cov = 0, vx = 0, vy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        cov += (x[i] - mx) * (y[i] - my);
        vx += (x[i] - mx) * (x[i] - mx);
        vy += (y[i] - my) * (y[i] - my);
    }
    cov /= n;
    if (cov == 0.0f) {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        return static_cast<float>((u - 0.5) * static_cast<double>(1.0e-7f));
    }
    return cov / (std::sqrt(vx / n) * std::sqrt(vy / n));
}

std::vector<float> make_matrix(Kind kind, std::int32_t ntest, std::int32_t nref,
                               std::mt19937_64& rng) {
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const std::int32_t markers = ntest + nref;
    const int lines = 6 + static_cast<int>(rng() % 25);
    std::vector<float> f1(lines), f2(lines);
    for (int l = 0; l < lines; ++l) {
        f1[l] = normal(rng);
        f2[l] = normal(rng);
    }
    std::vector<std::vector<float>> raw(markers, std::vector<float>(lines));
    for (std::int32_t k = 0; k < markers; ++k) {
        const float a = 1.5f * uniform(rng),
                    b = kind == Kind::two_factors ? 1.5f * uniform(rng) : 0;
        const bool factor = kind == Kind::one_factor || kind == Kind::two_factors ||
                            kind == Kind::integer_duplicates;
        for (int l = 0; l < lines; ++l) {
            float x = normal(rng);
            if (factor) x = a * f1[l] + b * f2[l] + 0.7f * x;
            if (kind == Kind::integer_duplicates) x = std::clamp(std::round(1.5f + x), 0.0f, 3.0f);
            raw[k][l] = x;
        }
        if (kind == Kind::integer_duplicates && k > 0) {
            const auto roll = rng() % 6;
            if (roll == 0) raw[k] = raw[k - 1];                           // a duplicated marker
            if (roll == 1) std::fill(raw[k].begin(), raw[k].end(), 2.0f); // a uniform marker
        }
    }
    std::vector<float> data(static_cast<std::size_t>(ntest) * nref);
    for (std::int32_t t = 0; t < ntest; ++t)
        for (std::int32_t r = 0; r < nref; ++r)
            data[static_cast<std::size_t>(r) * ntest + t] = pearson(raw[nref + t], raw[r], rng);
    if (nref > 0 &&
        (kind == Kind::near_constant || kind == Kind::tiny_column || kind == Kind::nan_column)) {
        float* col = data.data() + static_cast<std::size_t>(rng() % nref) * ntest;
        const float spread[] = {1e-2f, 1e-4f, 1e-6f};
        const float eps = spread[rng() % 3];
        const float base = uniform(rng);
        const bool one_nan = rng() % 2 == 0;
        for (std::int32_t t = 0; t < ntest; ++t) {
            if (kind == Kind::near_constant) col[t] = base + eps * normal(rng);
            if (kind == Kind::tiny_column)
                col[t] =
                    static_cast<float>((std::uniform_real_distribution<double>(0, 1)(rng) - 0.5) *
                                       static_cast<double>(1.0e-7f));
            if (kind == Kind::nan_column && (!one_nan || t == 0))
                col[t] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    return data;
}

// Cases per ntest for the comparison with the literal search (the literal search costs
// ntest!/2 fits per column, so the larger sizes get fewer).
int cases_for(std::int32_t ntest) {
    const int table[] = {0, 0, 210, 420, 420, 420, 420, 420, 490, 105, 10};
    return std::max(1, table[ntest] * soak_factor() / case_divisor);
}

TEST(BestOrderDifferential, FastEnginesMatchTheLiteralSearch) {
    std::mt19937_64 rng(20240611);
    for (std::int32_t ntest = 2; ntest <= 10; ++ntest) {
        const int cases = cases_for(ntest);
        for (int c = 0; c < cases; ++c) {
            const Kind kind = all_kinds[c % std::size(all_kinds)];
            const std::int32_t nref = 1 + static_cast<std::int32_t>((c / 7) % 8);
            const std::vector<float> data = make_matrix(kind, ntest, nref, rng);
            const Outcome want = reference(data, nref, ntest);
            for (const Method& method : fast_methods) {
                const Outcome got = with_method(method, data, nref, ntest);
                ASSERT_TRUE(same_bits(got, want))
                    << method.name << " ntest " << ntest << " nref " << nref << " case " << c
                    << " kind " << static_cast<int>(kind) << ": " << describe(got) << " instead of "
                    << describe(want);
            }
        }
    }
}

// Beyond the literal search's reach the other fast searches must still agree with the enumeration.
TEST(BestOrderDifferential, EnumerationAndBranchAndBoundAgree) {
    std::mt19937_64 rng(77);
    const int table[] = {60, 16, 4, 2}; // ntest 10 .. 13
    for (std::int32_t ntest = 10; ntest <= 13; ++ntest) {
        const int cases = std::max(1, table[ntest - 10] * soak_factor() / case_divisor);
        for (int c = 0; c < cases; ++c) {
            const Kind kind = all_kinds[c % 4]; // kinds without fallback to the literal search
            const std::int32_t nref = 1 + static_cast<std::int32_t>((c * 3) % 8);
            const std::vector<float> data = make_matrix(kind, ntest, nref, rng);
            const Outcome a = with_engine(Engine::enumerate, data, nref, ntest);
            for (const Method& method : {bnb_plain, bnb_strong, bnb_every, directions}) {
                const Outcome b = with_method(method, data, nref, ntest);
                ASSERT_TRUE(same_bits(a, b))
                    << method.name << " ntest " << ntest << " nref " << nref << " case " << c
                    << ": " << describe(a) << " vs " << describe(b);
            }
        }
    }
}

// Matrices of rank at most 3 (the plane sweep's bounds are exact in rank 2), with rows repeated
// exactly (ties) or within a few ulps (near ties), and now and then a nearly constant column.
std::vector<float> low_rank_matrix(std::int32_t ntest, std::int32_t nref, std::mt19937_64& rng) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const int rank = 1 + static_cast<int>(rng() % 3);
    std::vector<std::vector<float>> basis(rank, std::vector<float>(nref));
    for (auto& b : basis)
        for (float& x : b) x = uniform(rng);
    std::vector<float> data(static_cast<std::size_t>(ntest) * nref);
    const auto at = [&](std::int32_t t, std::int32_t r) -> float& {
        return data[static_cast<std::size_t>(r) * ntest + t];
    };
    for (std::int32_t t = 0; t < ntest; ++t) {
        std::vector<float> load(rank);
        for (float& l : load) l = 0.5f * uniform(rng);
        for (std::int32_t r = 0; r < nref; ++r) {
            float x = 0.0f;
            for (int k = 0; k < rank; ++k) x += load[k] * basis[k][r];
            at(t, r) = x;
        }
    }
    for (std::int32_t t = 1; t < ntest; ++t) {
        const auto roll = rng() % 4;
        if (roll > 1) continue;
        const auto from = static_cast<std::int32_t>(rng() % t);
        for (std::int32_t r = 0; r < nref; ++r) {
            float x = at(from, r);
            if (roll == 1) // a few ulps away
                for (auto k = rng() % 4; k > 0; --k)
                    x = std::nextafter(x, (rng() % 2 == 0) ? 2.0f : -2.0f);
            at(t, r) = x;
        }
    }
    if (rng() % 5 == 0) {
        const auto r = static_cast<std::int32_t>(rng() % nref);
        const float base = uniform(rng);
        for (std::int32_t t = 0; t < ntest; ++t) at(t, r) = base + 1e-3f * uniform(rng);
    }
    return data;
}

TEST(BestOrderDifferential, LowRankTiesAndNearTies) {
    std::mt19937_64 rng(424242);
    // Against the literal search up to 11 test markers, then against the enumeration (14, some
    // 20 s of enumeration, only in the soak).
    const int table[] = {0, 0, 0, 40, 40, 40, 40, 40, 30, 10, 3, 1, 2, 1, 1};
    const std::int32_t largest = thread_sanitizer ? 10 : (soak_factor() > 1 ? 14 : 13);
    for (std::int32_t ntest = 3; ntest <= largest; ++ntest) {
        const int cases =
            std::max(1, table[ntest] * soak_factor() / (thread_sanitizer ? 8 : case_divisor));
        for (int c = 0; c < cases; ++c) {
            const std::int32_t nref = 1 + static_cast<std::int32_t>(c % (ntest > 10 ? 3 : 6));
            const std::vector<float> data = low_rank_matrix(ntest, nref, rng);
            const Engine judge = ntest <= 11 ? Engine::reference : Engine::enumerate;
            const Outcome want = with_engine(judge, data, nref, ntest);
            for (const Method& method :
                 {fast_methods[0], bnb_plain, bnb_strong, bnb_every, directions}) {
                const Outcome got = with_method(method, data, nref, ntest);
                ASSERT_TRUE(same_bits(got, want))
                    << method.name << " ntest " << ntest << " nref " << nref << " case " << c
                    << ": " << describe(got) << " instead of " << describe(want);
            }
        }
    }
}

// Near ties as they come from data: every entry of an exact low-rank matrix (rank 1 to 4) moved
// by up to a few ulps or not at all, markers nearly one factor (every value within a few ulps of
// +1 or -1), rows repeated within 1 or 2 ulps, and reference columns duplicated or negated.
std::vector<float> near_tie_matrix(std::int32_t ntest, std::int32_t nref, int variant,
                                   std::mt19937_64& rng) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const auto nudge = [&](float x, int most) {
        for (auto k = rng() % static_cast<unsigned>(most + 1); k > 0; --k)
            x = std::nextafter(x, (rng() % 2 == 0) ? 2.0f : -2.0f);
        return x;
    };
    std::vector<float> data(static_cast<std::size_t>(ntest) * nref);
    const auto at = [&](std::int32_t t, std::int32_t r) -> float& {
        return data[static_cast<std::size_t>(r) * ntest + t];
    };
    if (variant == 0) { // one factor: signs only, within a few ulps of +1 or -1
        std::vector<float> sign(static_cast<std::size_t>(ntest));
        for (float& s : sign) s = rng() % 3 == 0 ? 1.0f : -1.0f;
        for (std::int32_t r = 0; r < nref; ++r) {
            const float ref_sign = rng() % 2 == 0 ? 1.0f : -1.0f;
            for (std::int32_t t = 0; t < ntest; ++t)
                at(t, r) = nudge(ref_sign * sign[static_cast<std::size_t>(t)] *
                                     (1.0f - 0x1p-24f * static_cast<float>(rng() % 8)),
                                 2);
        }
    } else { // exact rank 1 to 4, then noise of up to 3 ulps (variant 2) or none (variant 1)
        const int rank = 1 + static_cast<int>(rng() % 4);
        std::vector<float> basis(static_cast<std::size_t>(rank) * nref), load(rank);
        for (float& b : basis) b = uniform(rng);
        for (std::int32_t t = 0; t < ntest; ++t) {
            for (float& l : load) l = 0.5f * uniform(rng);
            for (std::int32_t r = 0; r < nref; ++r) {
                float x = 0.0f;
                for (int k = 0; k < rank; ++k) x += load[k] * basis[k * nref + r];
                at(t, r) = variant == 2 ? nudge(x, 3) : x;
            }
        }
    }
    for (std::int32_t t = 1; t < ntest; ++t) // rows repeated within 1 or 2 ulps
        if (rng() % 4 == 0) {
            const auto from = static_cast<std::int32_t>(rng() % t);
            for (std::int32_t r = 0; r < nref; ++r) at(t, r) = nudge(at(from, r), 2);
        }
    for (std::int32_t r = 1; r < nref; ++r) { // reference columns duplicated or negated
        const auto roll = rng() % 4;
        if (roll > 1) continue;
        const auto from = static_cast<std::int32_t>(rng() % r);
        for (std::int32_t t = 0; t < ntest; ++t) at(t, r) = roll == 0 ? at(t, from) : -at(t, from);
    }
    return data;
}

TEST(BestOrderDifferential, NearTiesOfAFewUlps) {
    std::mt19937_64 rng(1402);
    const int table[] = {0, 0, 0, 30, 30, 30, 30, 30, 20, 6, 2}; // by ntest, literal search
    for (std::int32_t ntest = 3; ntest <= (thread_sanitizer ? 9 : 10); ++ntest) {
        const int cases = std::max(1, table[ntest] * soak_factor() / case_divisor);
        for (int c = 0; c < cases; ++c) {
            const int variant = c % 3;
            const std::int32_t nref = 1 + static_cast<std::int32_t>((c / 3) % 5);
            const std::vector<float> data = near_tie_matrix(ntest, nref, variant, rng);
            const Outcome want = reference(data, nref, ntest);
            for (const Method& method : fast_methods) {
                const Outcome got = with_method(method, data, nref, ntest);
                ASSERT_TRUE(same_bits(got, want))
                    << method.name << " ntest " << ntest << " nref " << nref << " variant "
                    << variant << " case " << c << ": " << describe(got) << " instead of "
                    << describe(want);
            }
        }
    }
}

// The best screen score a branch and bound reaches is the largest of any ordering, bit for bit:
// a leaf scored wrongly (or a subtree's best taken from a wrong leaf) would show here, where
// near ties leave every candidate in the window and the literal decision cannot tell.
TEST(BestOrderBnb, ScreenReachesTheLargestScoreExactly) {
    std::mt19937_64 rng(2612);
    for (std::int32_t ntest = 6; ntest <= 9; ++ntest)
        for (int c = 0; c < 9; ++c) {
            const std::int32_t nref = 1 + c % 3;
            const std::vector<float> data = near_tie_matrix(ntest, nref, c % 3, rng);
            const BestOrderProblem p = best_order_prepare(data.data(), nref, ntest);
            if (p.kind != Prepared::search) continue;
            std::vector<std::int32_t> order(static_cast<std::size_t>(ntest));
            std::iota(order.begin(), order.end(), 0);
            double largest = -INFINITY;
            do {
                largest = std::max(largest, screen_score(p, order.data()));
            } while (std::next_permutation(order.begin(), order.end()));
            LiteralBest decision(data.data(), nref, ntest);
            ScreenBest screen(-INFINITY);
            best_order_slice(Engine::bnb, data.data(), nref, ntest, 0, 1, decision, &screen);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(screen.get()),
                      std::bit_cast<std::uint64_t>(largest))
                << "ntest " << ntest << " nref " << nref << " case " << c << ": " << screen.get()
                << " instead of " << largest;
        }
}

// The direction search against branch and bound where neither the literal search nor the
// enumeration can judge: low-rank matrices with ties and near ties, factor and noise data,
// rows repeated many times (six: 15 pairs open in the deepest cones, enumerated there; seven:
// the direction search hands over to branch and bound).
TEST(BestOrderDifferential, DirectionSearchAgreesWithBranchAndBound) {
    std::mt19937_64 rng(31337);
    const struct {
        std::int32_t ntest;
        int cases;
    } table[] = {{14, 6}, {16, 3}, {18, 3}};
    for (const auto& row : table) {
        const int cases = std::max(1, row.cases * soak_factor() / (thread_sanitizer ? 4 : 1));
        for (int c = 0; c < cases; ++c) {
            const std::int32_t nref = 1 + static_cast<std::int32_t>(c % 3);
            std::vector<float> data;
            if (c % 3 == 0) data = low_rank_matrix(row.ntest, nref, rng);
            if (c % 3 == 1) data = make_matrix(all_kinds[c % 4], row.ntest, nref, rng);
            if (c % 3 == 2) { // one row repeated six or seven times: 15 or 21 pairs always tied
                data = make_matrix(Kind::two_factors, row.ntest, nref, rng);
                const std::int32_t repeats = 6 + (c / 3) % 2;
                for (std::int32_t r = 0; r < nref; ++r)
                    for (std::int32_t t = 1; t < repeats; ++t)
                        data[static_cast<std::size_t>(r) * row.ntest + t] =
                            data[static_cast<std::size_t>(r) * row.ntest];
            }
            const Outcome want = with_method(bnb_strong, data, nref, row.ntest);
            const Outcome got = with_method(directions, data, nref, row.ntest);
            ASSERT_TRUE(same_bits(got, want))
                << "ntest " << row.ntest << " nref " << nref << " case " << c << ": "
                << describe(got) << " instead of " << describe(want);
        }
    }
}

// Twins merged or not, branch and bound gives the same bits: markers duplicated and a row
// repeated five to seven times, from 14 to 18 test markers (beyond the literal search and the
// enumeration; near ties take tens of seconds there without merging).
TEST(BestOrderDifferential, TwinsMergedOrNotAgree) {
    std::mt19937_64 rng(1418);
    for (std::int32_t ntest : {14, 16, 18}) {
        const int cases = std::max(1, 6 * soak_factor() / (thread_sanitizer ? 2 : 1));
        for (int c = 0; c < cases; ++c) {
            const std::int32_t nref = 2 + c % 4;
            std::vector<float> data = make_matrix(
                c % 2 == 0 ? Kind::integer_duplicates : Kind::two_factors, ntest, nref, rng);
            if (c % 2 == 1) {
                const std::int32_t repeats = 5 + (c / 2) % 3;
                for (std::int32_t r = 0; r < nref; ++r)
                    for (std::int32_t t = 1; t < repeats; ++t)
                        data[static_cast<std::size_t>(r) * ntest + 2 * t] =
                            data[static_cast<std::size_t>(r) * ntest];
            }
            const auto search = [&](bool merge) {
                return outcome_of(data, nref, ntest,
                                  [&](const float* d, std::int32_t r, std::int32_t t, float* s,
                                      float& b, std::int32_t* o) {
                                      BestOrderOptions options;
                                      options.bounds = BnbBounds::every;
                                      options.merge_twins = merge;
                                      best_order(Engine::bnb, d, r, t, s, b, o, options);
                                  });
            };
            const Outcome want = search(false), got = search(true);
            ASSERT_TRUE(same_bits(got, want))
                << "ntest " << ntest << " nref " << nref << " case " << c << ": " << describe(got)
                << " instead of " << describe(want);
        }
    }
}

// On independent markers, where the ellipsoid lets a completion weigh its outlying items by
// more than the largest coefficient, the box drops most of the children that the other bounds
// keep: the search expands far fewer nodes with it.
TEST(BestOrderPieces, BoxBoundPrunesIndependentMarkers) {
    std::mt19937_64 rng(2606);
    std::int64_t with = 0, without = 0;
    for (int c = 0; c < 4; ++c) {
        const std::vector<float> data = make_matrix(Kind::noise, 18, 6, rng);
        for (const bool box : {true, false}) {
            BestOrderStats stats;
            BestOrderOptions options;
            options.bounds = BnbBounds::strong;
            options.box_bound = box;
            options.stats = &stats;
            std::vector<float> ssq(6);
            std::vector<std::int32_t> order(18);
            float best = 0.0f;
            best_order(Engine::bnb, data.data(), 6, 18, ssq.data(), best, order.data(), options);
            (box ? with : without) += stats.nodes;
        }
    }
    EXPECT_LT(2 * with, without) << with << " nodes with the box, " << without << " without";
}

// The bound along the plane's near sorts and the bound by the box, each tried at every child it
// may be tried on, change no result where only branch and bound can judge: against the same
// search without it, from 14 to 22 test markers, on independent markers (where the box prunes
// most), factor data (where the near sorts prune most), ties, exact low rank with ties and near
// ties, and near ties of a few ulps.
TEST(BestOrderDifferential, TiltAndBoxBoundsChangeNoResult) {
    enum class Bound { tilt, box };
    const auto search = [](const std::vector<float>& data, std::int32_t nref, std::int32_t ntest,
                           Bound bound, bool on) {
        return outcome_of(data, nref, ntest,
                          [&](const float* d, std::int32_t r, std::int32_t t, float* s, float& b,
                              std::int32_t* o) {
                              BestOrderOptions options;
                              options.bounds = BnbBounds::every;
                              (bound == Bound::tilt ? options.tilt_bound : options.box_bound) = on;
                              best_order(Engine::bnb, d, r, t, s, b, o, options);
                          });
    };
    const struct {
        std::int32_t ntest;
        int cases;
    } table[] = {{14, 12}, {16, 10}, {18, 6}, {20, 5}, {22, 5}};
    for (const Bound bound : {Bound::tilt, Bound::box}) {
        std::mt19937_64 rng(bound == Bound::tilt ? 2604 : 2605);
        for (const auto& row : table) {
            const int cases = std::max(1, row.cases * soak_factor() / (thread_sanitizer ? 5 : 1));
            for (int c = 0; c < cases; ++c) {
                const std::int32_t nref = 3 + c % 6;
                std::vector<float> data;
                if (c % 5 == 0) data = make_matrix(Kind::noise, row.ntest, nref, rng);
                if (c % 5 == 1) data = make_matrix(Kind::two_factors, row.ntest, nref, rng);
                if (c % 5 == 2) data = make_matrix(Kind::integer_duplicates, row.ntest, nref, rng);
                if (c % 5 == 3) data = low_rank_matrix(row.ntest, nref, rng);
                if (c % 5 == 4) data = near_tie_matrix(row.ntest, nref, 1 + (c / 5) % 2, rng);
                const Outcome want = search(data, nref, row.ntest, bound, false);
                const Outcome got = search(data, nref, row.ntest, bound, true);
                ASSERT_TRUE(same_bits(got, want))
                    << (bound == Bound::tilt ? "tilt" : "box") << " ntest " << row.ntest << " nref "
                    << nref << " case " << c << ": " << describe(got) << " instead of "
                    << describe(want);
            }
        }
    }
}

// Beyond 32 test markers (ranks beyond 128 bits, item sets beyond 32 bits): the direction
// search, branch and bound with either set of bounds and its slices agree on one-factor data,
// where they finish quickly (the plain bounds only at 33 markers and one reference marker).
TEST(BestOrderDifferential, BeyondThirtyTwoTestMarkers) {
    std::mt19937_64 rng(3340);
    for (std::int32_t ntest : {33, 36, 40}) {
        for (std::int32_t nref : {1, 2, 4}) {
            if (nref == 4 && ntest > 33) continue; // the bounds then take minutes on such data
            const std::vector<float> data = make_matrix(Kind::one_factor, ntest, nref, rng);
            const Outcome want = with_method(bnb_strong, data, nref, ntest);
            for (const Method& method : {fast_methods[0], bnb_plain, directions}) {
                if ((nref > 1 || ntest > 33) && method.bounds == BnbBounds::plain) continue;
                const Outcome got = with_method(method, data, nref, ntest);
                ASSERT_TRUE(same_bits(got, want))
                    << method.name << " ntest " << ntest << " nref " << nref << ": "
                    << describe(got) << " instead of " << describe(want);
            }
            LiteralBest merged(data.data(), nref, ntest);
            for (int k = 0; k < 3; ++k) {
                LiteralBest part(data.data(), nref, ntest);
                best_order_slice(Engine::bnb, data.data(), nref, ntest, k, 3, part);
                merged.merge(part);
            }
            const Outcome sliced =
                outcome_of(data, nref, ntest,
                           [&](const float*, std::int32_t, std::int32_t, float* s, float& b,
                               std::int32_t* o) { merged.write(s, b, o); });
            EXPECT_TRUE(same_bits(sliced, want)) << "slices, ntest " << ntest << " nref " << nref;
        }
    }
}

TEST(BestOrderDifferential, ParallelVariantGivesTheSameResult) {
    std::mt19937_64 rng(5);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(3);
    for (std::int32_t ntest : {4, 7, 9, 11, 12}) {
        for (Kind kind : {Kind::noise, Kind::integer_duplicates}) {
            const std::vector<float> data = make_matrix(kind, ntest, 6, rng);
            for (const Method& method : fast_methods) {
                if (method.engine == Engine::enumerate && ntest > 11) continue;
                EXPECT_TRUE(same_bits(with_method(method, data, 6, ntest, true),
                                      with_method(method, data, 6, ntest)))
                    << method.name << " ntest " << ntest;
            }
        }
    }
    omp_set_num_threads(threads);
}

// A search given a progress counter gives the same result, and counts every part it listed as
// done by the end: on one thread the root's children, on two the work items. Searches that do
// not cut their work up (the literal search, the enumeration, a direction search that settles
// the matrix) leave it at nothing, whatever an earlier search left there.
TEST(BestOrderProgress, EveryListedPartIsDoneAndTheResultStays) {
    std::mt19937_64 rng(2512);
    const struct {
        Method method;
        Kind kind;
        std::int32_t ntest, nref;
        bool lists; // whether the search lists parts
    } cases[] = {
        {bnb_plain, Kind::noise, 9, 6, true},
        {bnb_strong, Kind::noise, 14, 6, true},
        {bnb_strong, Kind::integer_duplicates, 13, 4, true},
        {fast_methods[0], Kind::two_factors, 16, 10, true},
        {fast_methods[0], Kind::noise, 16, 2, false}, // the direction search settles it
        {{Engine::enumerate, BnbBounds::automatic, "enumerate"}, Kind::noise, 9, 3, false},
        {{Engine::reference, BnbBounds::automatic, "reference"}, Kind::noise, 6, 3, false}};
    for (const auto& c : cases) {
        const std::vector<float> data = make_matrix(c.kind, c.ntest, c.nref, rng);
        for (int threads : {1, 2}) {
            const Outcome want = with_method(c.method, data, c.nref, c.ntest);
            SearchProgress progress;
            progress.listed = 5; // an earlier search's
            progress.done = 3;
            const Outcome got =
                outcome_of(data, c.nref, c.ntest,
                           [&](const float* d, std::int32_t r, std::int32_t t, float* s, float& b,
                               std::int32_t* o) {
                               BestOrderOptions options;
                               options.threads = threads;
                               options.bounds = c.method.bounds;
                               options.progress = &progress;
                               best_order(c.method.engine, d, r, t, s, b, o, options);
                           });
            EXPECT_TRUE(same_bits(got, want))
                << c.method.name << " ntest " << c.ntest << " on " << threads
                << " threads: " << describe(got) << " instead of " << describe(want);
            const SearchParts parts = search_parts(progress);
            EXPECT_EQ(parts.listed > 0, c.lists)
                << c.method.name << " ntest " << c.ntest << " on " << threads << " threads";
            EXPECT_EQ(parts.done, parts.listed)
                << c.method.name << " ntest " << c.ntest << " on " << threads << " threads";
            EXPECT_EQ(progress.done.load(), parts.done); // never beyond the list
        }
    }
}

// How the slices' decisions come together: merged as they are, as other processes hand them
// over (as bytes), or with one screen score shared by the slices, so that the later ones start
// from what the earlier ones found.
enum class Handover { direct, bytes, shared_screen };

Outcome sliced(Engine engine, const std::vector<float>& data, std::int32_t nref, std::int32_t ntest,
               int slices, Handover how) {
    ScreenBest screen(-std::numeric_limits<double>::infinity());
    return outcome_of(
        data, nref, ntest,
        [&](const float* d, std::int32_t r, std::int32_t t, float* s, float& b, std::int32_t* o) {
            LiteralBest merged(d, r, t);
            for (int k = 0; k < slices; ++k) {
                LiteralBest part(d, r, t);
                best_order_slice(engine, d, r, t, k, slices, part,
                                 how == Handover::shared_screen ? &screen : nullptr);
                LiteralBest sent(nullptr, r, t);
                ASSERT_TRUE(sent.read_decision(part.decision_bytes()));
                merged.merge(how == Handover::bytes ? sent : part);
            }
            merged.write(s, b, o);
        });
}

// A combination searched in slices, merged, gives the whole search's result: every engine, the
// matrices settled without a search included.
TEST(BestOrderDifferential, SlicesMergeToTheWholeSearch) {
    std::mt19937_64 rng(8080);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::int32_t ntest, nref;
        std::vector<float> data;
    };
    std::vector<Case> cases = {{3, 1, {0.75f, 0.25f, 0.5f}},
                               {4, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
                               {4, 2, {0.1f, nan, 0.3f, 0.2f, 0.4f, 0.3f, 0.2f, 0.1f}},
                               {5, 0, {}}};
    for (std::int32_t ntest : {7, 9, 12, 15})
        for (Kind kind : {Kind::noise, Kind::integer_duplicates, Kind::near_constant})
            for (std::int32_t nref : {2, 6}) {
                if (kind == Kind::near_constant && ntest > 9) continue; // the literal search
                cases.push_back({ntest, nref, make_matrix(kind, ntest, nref, rng)});
            }
    for (const Case& c : cases)
        for (Engine engine : {Engine::automatic, Engine::bnb, Engine::directions, Engine::enumerate,
                              Engine::reference}) {
            if (engine == Engine::enumerate && c.ntest > 9) continue;
            if (engine == Engine::reference && c.ntest > 7) continue;
            const Outcome want = with_engine(engine, c.data, c.nref, c.ntest);
            for (int slices : {1, 2, 3, 7}) {
                for (Handover h : {Handover::direct, Handover::bytes, Handover::shared_screen}) {
                    const Outcome got = sliced(engine, c.data, c.nref, c.ntest, slices, h);
                    EXPECT_TRUE(same_bits(got, want))
                        << engine_name(engine) << " ntest " << c.ntest << " nref " << c.nref
                        << " in " << slices << " slices, handed over as " << int(h) << ": "
                        << describe(got) << " instead of " << describe(want);
                }
            }
        }
}

// The question "is the best total at most t" against the whole search's answer, for totals at,
// one ulp either side of and well away from the best, on matrices of every kind and on shuffled
// columns of a structured matrix asked about its own best total (the permutation test's use).
TEST(BestOrderDifferential, BestTotalAtMostMatchesTheWholeSearch) {
    std::mt19937_64 rng(2424);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::int32_t ntest, nref;
        std::vector<float> data;
        float asked; // a total from elsewhere, asked beside the matrix's own
    };
    std::vector<Case> cases;
    for (std::int32_t ntest : {5, 9, 12, 15})
        for (std::int32_t nref : {1, 3, 6}) {
            // Columns too close to constant, and some near ties, are left to the literal search.
            const bool literal_fits = ntest <= 9;
            for (Kind kind : all_kinds)
                if (literal_fits || (kind != Kind::near_constant && kind != Kind::tiny_column))
                    cases.push_back({ntest, nref, make_matrix(kind, ntest, nref, rng), 0.0f});
            if (literal_fits)
                cases.push_back({ntest, nref, near_tie_matrix(ntest, nref, ntest % 3, rng), 0.0f});
            std::vector<float> structured = make_matrix(Kind::one_factor, ntest, nref, rng);
            const float own = with_engine(Engine::automatic, structured, nref, ntest).best;
            for (std::int32_t r = 0; r < nref; ++r) {
                const auto col = structured.begin() + static_cast<std::ptrdiff_t>(r) * ntest;
                std::shuffle(col, col + ntest, rng);
            }
            cases.push_back({ntest, nref, structured, own});
        }
    for (const Case& c : cases)
        for (Engine engine : {Engine::automatic, Engine::bnb, Engine::directions}) {
            const float best = with_engine(engine, c.data, c.nref, c.ntest).best;
            for (const float t : {best, std::nextafter(best, -inf), std::nextafter(best, inf),
                                  0.9f * best, 1.1f * best, c.asked, 0.0f, 2147483648.0f, inf}) {
                const bool want = best < 2147483648.0f && best <= t;
                ASSERT_EQ(best_total_at_most(engine, c.data.data(), c.nref, c.ntest, t), want)
                    << engine_name(engine) << " ntest " << c.ntest << " nref " << c.nref << " best "
                    << best << " asked " << t;
            }
        }
}

// A decision handed over as bytes: read back as written, an equal total decided by the rank
// whichever slice held it, and damaged bytes refused with the decision left as it was.
TEST(BestOrderPieces, DecisionBytesReadBackAndMergeTies) {
    // Items 2 and 3 have the same correlation: orderings that swap them tie exactly.
    const std::vector<float> data = {0.1f, 0.5f, 0.9f, 0.9f};
    const std::int32_t low[] = {0, 1, 2, 3}, high[] = {0, 1, 3, 2};
    LiteralBest both(data.data(), 1, 4), first(data.data(), 1, 4), second(data.data(), 1, 4);
    both.offer_either(high);
    both.offer_either(low);
    first.offer_either(low);
    second.offer_either(high);
    LiteralBest none(data.data(), 1, 4);
    for (const LiteralBest* decision : {&none, &first, &second}) {
        LiteralBest back(nullptr, 1, 4);
        ASSERT_TRUE(back.read_decision(decision->decision_bytes()));
        EXPECT_EQ(back.decision_bytes(), decision->decision_bytes());
        EXPECT_EQ(back.accepted(), decision->accepted());
        EXPECT_EQ(back.offered(), decision->offered());
    }
    EXPECT_EQ(none.decision_bytes().size(), LiteralBest::decision_size(1, 4));
    for (bool low_first : {true, false}) {
        LiteralBest merged(nullptr, 1, 4), a(nullptr, 1, 4), b(nullptr, 1, 4);
        ASSERT_TRUE(a.read_decision((low_first ? first : second).decision_bytes()));
        ASSERT_TRUE(b.read_decision((low_first ? second : first).decision_bytes()));
        merged.merge(a);
        merged.merge(b);
        float s1 = 0, s2 = 0, b1 = 0, b2 = 0;
        std::int32_t o1[4] = {}, o2[4] = {};
        merged.write(&s1, b1, o1);
        both.write(&s2, b2, o2);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(b1), std::bit_cast<std::uint32_t>(b2));
        EXPECT_EQ(std::vector<std::int32_t>(o1, o1 + 4), std::vector<std::int32_t>(o2, o2 + 4));
        EXPECT_EQ(std::vector<std::int32_t>(o1, o1 + 4), (std::vector<std::int32_t>{1, 2, 3, 4}));
    }

    const std::string good = first.decision_bytes();
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string flag = good, repeated = good;
    flag[0] = 2;
    repeated[56] = 1; // the ordering's first item (after flag, total, rank and count) as item 1
    const std::vector<Damage> damaged = {
        {"short", good.substr(0, good.size() - 1)},
        {"long", good + '\0'},
        {"flag 2", flag},
        {"item 1 twice", repeated},
        {"other sizes", LiteralBest(nullptr, 2, 4).decision_bytes()}};
    for (const Damage& d : damaged) {
        LiteralBest kept(nullptr, 1, 4);
        ASSERT_TRUE(kept.read_decision(second.decision_bytes()));
        EXPECT_FALSE(kept.read_decision(d.bytes)) << d.what;
        EXPECT_EQ(kept.decision_bytes(), second.decision_bytes()) << d.what;
    }
}

// The vector paths must compute identical screen scores, so even the candidates agree.
TEST(BestOrderDispatch, EveryAvailableVectorPathAgrees) {
    std::mt19937_64 rng(9);
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::avx512, SimdPath::avx2, SimdPath::portable})
        if (simd_path_available(p)) paths.push_back(p);
    ASSERT_FALSE(paths.empty());
    for (std::int32_t ntest : {3, 5, 8, 9, 10}) {
        for (std::int32_t nref : {1, 6, 11}) {
            const std::vector<float> data = make_matrix(Kind::one_factor, ntest, nref, rng);
            std::vector<Outcome> got;
            std::vector<std::int64_t> candidates;
            for (SimdPath p : paths) {
                BestOrderStats stats;
                got.push_back(outcome_of(data, nref, ntest,
                                         [&](const float* d, std::int32_t r, std::int32_t t,
                                             float* s, float& b, std::int32_t* o) {
                                             best_order(Engine::enumerate, d, r, t, s, b, o,
                                                        BestOrderOptions{1, p, &stats});
                                         }));
                candidates.push_back(stats.candidates);
            }
            for (std::size_t k = 1; k < paths.size(); ++k) {
                EXPECT_TRUE(same_bits(got[k], got[0])) << "path " << k << " ntest " << ntest;
                EXPECT_EQ(candidates[k], candidates[0]) << "path " << k << " ntest " << ntest;
            }
        }
    }
}

// ---- the contract's edge cases, every engine ----

struct EdgeCase {
    const char* name;
    std::int32_t ntest, nref;
    std::vector<float> data;
};

TEST(BestOrderEdgeCases, EveryEngineMatchesTheLiteralSearch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<EdgeCase> cases = {
        {"worked example", 3, 1, {0.75f, 0.25f, 0.5f}},
        {"no test markers", 0, 2, {}},
        {"one test marker", 1, 2, {0.3f, 0.4f}},
        {"two test markers", 2, 2, {0.3f, 0.4f, 0.1f, -0.2f}},
        {"two equal values", 2, 1, {0.3f, 0.3f}},
        {"no reference markers", 5, 0, {}},
        {"column of 0.5", 4, 2, {0.1f, 0.7f, -0.3f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"column of 0.3 and a varying one",
         5,
         2,
         {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.9f, -0.1f, 0.4f, 0.2f, 0.6f}},
        {"only constant columns", 4, 2, {0.3f, 0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.7f, 0.7f}},
        {"zeros of both signs", 4, 2, {0.0f, -0.0f, 0.0f, -0.0f, 0.1f, 0.2f, 0.3f, 0.4f}},
        {"one NaN", 5, 2, {0.1f, 0.2f, nan, 0.4f, 0.5f, 0.5f, 0.1f, 0.3f, 0.2f, 0.9f}},
        {"an infinity", 4, 1, {0.1f, std::numeric_limits<float>::infinity(), 0.3f, 0.2f}},
        {"identical rows", 5, 2, {0.2f, 0.2f, 0.5f, -0.1f, 0.2f, 0.7f, 0.7f, 0.1f, 0.3f, 0.7f}},
        {"perfect line", 6, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {"huge values", 4, 1, {1e30f, -2e30f, 3e30f, 5e29f}},
        {"nearly constant", 6, 1, {0.5f, 0.50000006f, 0.5f, 0.49999997f, 0.5f, 0.50000012f}},
    };
    for (const EdgeCase& c : cases) {
        const Outcome want = reference(c.data, c.nref, c.ntest);
        for (const Method& method : fast_methods) {
            EXPECT_TRUE(same_bits(with_method(method, c.data, c.nref, c.ntest), want))
                << c.name << ", " << method.name;
            EXPECT_TRUE(same_bits(with_method(method, c.data, c.nref, c.ntest, true), want))
                << c.name << ", parallel " << method.name;
        }
    }
    // The worked example's result itself.
    const Outcome example = with_engine(Engine::automatic, cases[0].data, 1, 3);
    EXPECT_EQ(example.order, (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_EQ(example.best, 0.0f);
}

// Beyond 20 test markers only the fast searches run: a matrix whose every column lies on a line
// in the identity order has the identity as its exact and literal best.
TEST(BestOrderEdgeCases, FastSearchesBeyondTheLiteralLimit) {
    for (const auto& [engine, ntest] :
         {std::pair{Engine::bnb, 21}, std::pair{Engine::bnb, 24}, std::pair{Engine::directions, 21},
          std::pair{Engine::directions, 32}, std::pair{Engine::bnb, 40},
          std::pair{Engine::automatic, 64}}) {
        const std::int32_t nref = 3;
        std::vector<float> data(static_cast<std::size_t>(ntest) * nref);
        for (std::int32_t r = 0; r < nref; ++r)
            for (std::int32_t t = 0; t < ntest; ++t)
                data[static_cast<std::size_t>(r) * ntest + t] =
                    (r % 2 == 0 ? 1.0f : -1.0f) * (0.02f * static_cast<float>(t) - 0.2f) +
                    0.001f * static_cast<float>((t * 7 + r) % 5);
        const Outcome got = with_engine(engine, data, nref, ntest);
        std::vector<std::int32_t> identity(static_cast<std::size_t>(ntest));
        std::iota(identity.begin(), identity.end(), 1);
        EXPECT_EQ(got.order, identity) << ntest;
        // The reported sums are the literal fits of that ordering.
        std::vector<float> x(static_cast<std::size_t>(ntest));
        std::iota(x.begin(), x.end(), 1.0f);
        float total = 0.0f;
        for (std::int32_t r = 0; r < nref; ++r) {
            float s = 0.0f;
            linfit(data.data() + static_cast<std::size_t>(r) * ntest, x.data(), ntest, s);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.ssq[r]), std::bit_cast<std::uint32_t>(s));
            total += s;
        }
        EXPECT_EQ(got.best, total);
    }
}

// ---- the pieces the engines rest on ----

// Ranks follow the literal successor over the whole cycle, and unranking inverts them.
TEST(BestOrderPieces, RanksFollowTheLiteralSequence) {
    for (std::int32_t n = 1; n <= 8; ++n) {
        std::vector<std::int32_t> P(n + 1), Q(n + 1), back(n);
        std::vector<unsigned char> A(n + 1);
        std::iota(P.begin(), P.end(), 0);
        std::int64_t total = 1;
        for (std::int32_t j = 2; j <= n; ++j) total *= j;
        for (std::int64_t r = 0; r < total; ++r) {
            ASSERT_TRUE(tj_rank(P.data() + 1, n) == OrderRank(static_cast<std::uint64_t>(r)))
                << "n " << n << " rank " << r;
            tj_unrank(OrderRank(static_cast<std::uint64_t>(r)), n, back.data());
            ASSERT_TRUE(std::equal(back.begin(), back.end(), P.begin() + 1)) << "n " << n;
            if (r + 1 < total) perm_tj_successor(n, P.data(), Q.data(), A.data());
        }
    }
    // A rank beyond 64 bits survives the round trip.
    std::vector<std::int32_t> P(30), back(30);
    const OrderRank big = OrderRank(1).shifted(100).times_plus(1, 12345);
    tj_unrank(big, 30, P.data());
    EXPECT_TRUE(tj_rank(P.data(), 30) == big);
    // Beyond 128 bits (up to 64 items): a random ordering's literal successor ranks one higher,
    // and unranking gives the ordering back.
    std::mt19937_64 rng(64);
    for (std::int32_t n : {35, 50, 64}) {
        std::vector<std::int32_t> R(n + 1), S(n + 1), Q(n + 1), again(n);
        std::vector<unsigned char> A(n + 1);
        for (int trial = 0; trial < 20; ++trial) {
            std::iota(R.begin() + 1, R.end(), 1);
            std::shuffle(R.begin() + 1, R.end(), rng);
            S = R;
            perm_tj_successor(n, S.data(), Q.data(), A.data());
            const OrderRank r = tj_rank(R.data() + 1, n), s = tj_rank(S.data() + 1, n);
            EXPECT_TRUE(s == r.times_plus(1, 1)) << "n " << n;
            EXPECT_TRUE(r < s && !(s < r)) << "n " << n;
            tj_unrank(s, n, again.data());
            EXPECT_TRUE(std::equal(again.begin(), again.end(), S.begin() + 1)) << "n " << n;
        }
    }
}

// Of the orderings that put the same twin classes where a given ordering does, first_twin
// names the one met first in the scored half of the literal sequence, and says so when there is
// none: against a walk of that half, for classes from all alike to all different.
TEST(BestOrderPieces, FirstTwinIsTheFirstMetInTheScoredHalf) {
    std::mt19937_64 rng(2612);
    for (std::int32_t n = 2; n <= 8; ++n)
        for (int trial = 0; trial < 40; ++trial) {
            const auto kinds = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
            std::vector<std::int32_t> classes(n), order(n), first(n);
            for (std::int32_t i = 0; i < n; ++i) {
                const auto k = static_cast<std::int32_t>(rng() % static_cast<unsigned>(kinds));
                classes[i] = i;
                for (std::int32_t e = 0; e < i; ++e)
                    if (classes[e] == e && static_cast<std::int32_t>(rng() % kinds) == k)
                        classes[i] = e;
            }
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<std::int32_t> P(n + 1), Q(n + 1), want;
            std::vector<unsigned char> A(n + 1);
            std::iota(P.begin(), P.end(), 0);
            for (std::int64_t r = 0, half = perm_tj_orderings(n); r < half && want.empty(); ++r) {
                bool same = true;
                for (std::int32_t w = 0; w < n && same; ++w)
                    same = classes[P[w + 1] - 1] == classes[order[w]];
                if (same)
                    for (std::int32_t w = 0; w < n; ++w) want.push_back(P[w + 1] - 1);
                perm_tj_successor(n, P.data(), Q.data(), A.data());
            }
            const bool found = first_twin(order.data(), classes.data(), n, first.data());
            ASSERT_EQ(found, !want.empty()) << "n " << n << " trial " << trial;
            if (found) {
                ASSERT_EQ(first, want) << "n " << n << " trial " << trial;
            }
        }
}

// The plane sweep meets the largest ||s + sum_q c_q x_P(q)||^2 over all orderings, also where
// points coincide or lie on one line (many pairs change places at one angle).
TEST(BestOrderPieces, PlaneSweepFindsTheLargestOrdering) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int c = 0; c < 300; ++c) {
        const std::int32_t k = 2 + static_cast<std::int32_t>(c % 7);
        std::vector<double> xy(2 * static_cast<std::size_t>(k));
        const double slope = uniform(rng);
        for (std::int32_t l = 0; l < k; ++l) {
            const double x = uniform(rng);
            xy[2 * l] = x;
            xy[2 * l + 1] = c % 3 == 0 ? slope * x : uniform(rng); // on one line
            if (l > 0 && rng() % 3 == 0) {                         // a repeated point
                xy[2 * l] = xy[2 * (l - 1)];
                xy[2 * l + 1] = xy[2 * (l - 1) + 1] + (c % 2 == 0 ? 1e-9 : 0.0);
            }
        }
        std::vector<std::int32_t> items(static_cast<std::size_t>(k));
        std::iota(items.begin(), items.end(), 0);
        const auto skip = static_cast<std::int32_t>(rng() % (k + 1)) - 1; // -1: none
        PlaneSweep sweep(k);
        sweep.set_items(xy.data(), items.data(), k);
        PlaneLargestNorm swept{xy.data(), uniform(rng), uniform(rng)};
        sweep.sweep(skip, -1, swept);
        std::vector<std::int32_t> rest;
        for (std::int32_t l : items)
            if (l != skip) rest.push_back(l);
        const auto m = static_cast<std::int32_t>(rest.size());
        double brute = 0.0;
        do {
            double x = swept.sx, y = swept.sy;
            for (std::int32_t q = 0; q < m; ++q) {
                x += (q - 0.5 * (m - 1)) * xy[2 * rest[q]];
                y += (q - 0.5 * (m - 1)) * xy[2 * rest[q] + 1];
            }
            brute = std::max(brute, x * x + y * y);
        } while (std::next_permutation(rest.begin(), rest.end()));
        EXPECT_GE(swept.best, brute * (1.0 - 1e-12)) << "case " << c << " k " << k;
        EXPECT_LE(swept.best, brute * (1.0 + 1e-12)) << "case " << c << " k " << k;
    }
}

// Sweeping only the directions near the offset's: the bound is never below the largest norm, and
// equals it wherever that reaches what is needed (need below, at and above the largest, and none).
TEST(BestOrderPieces, PlaneArcBoundHoldsAndIsExactWhereItMatters) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int c = 0; c < 400; ++c) {
        const std::int32_t k = 3 + static_cast<std::int32_t>(c % 6);
        std::vector<double> xy(2 * static_cast<std::size_t>(k));
        for (double& value : xy) value = uniform(rng);
        if (c % 5 == 0) xy[2] = xy[0], xy[3] = xy[1]; // a repeated point
        std::vector<std::int32_t> items(static_cast<std::size_t>(k));
        std::iota(items.begin(), items.end(), 0);
        PlaneSweep sweep(k);
        sweep.set_items(xy.data(), items.data(), k);
        const std::int32_t skip_a = static_cast<std::int32_t>(rng() % k), skip_b = (skip_a + 1) % k;
        std::vector<std::int32_t> rest;
        for (std::int32_t l : items)
            if (l != skip_a && l != skip_b) rest.push_back(l);
        const auto m = static_cast<std::int32_t>(rest.size());
        const double reach = plane_reach(xy.data(), items.data(), k, m);
        // The offset from small to far larger than the completions' reach.
        const double scale = std::pow(10.0, uniform(rng) * 1.5) * std::max(reach, 0.1);
        const double sx = scale * uniform(rng), sy = scale * uniform(rng);
        double brute = 0.0;
        std::sort(rest.begin(), rest.end());
        do {
            double x = sx, y = sy;
            for (std::int32_t q = 0; q < m; ++q) {
                x += (q - 0.5 * (m - 1)) * xy[2 * rest[q]];
                y += (q - 0.5 * (m - 1)) * xy[2 * rest[q] + 1];
            }
            brute = std::max(brute, x * x + y * y);
        } while (std::next_permutation(rest.begin(), rest.end()));
        for (double fraction : {0.0, 0.5, 0.9, 0.999, 1.0, 1.001, 1.2, 3.0}) {
            const double need = fraction * brute;
            const double bound =
                plane_largest_norm_bound(sweep, skip_a, skip_b, xy.data(), sx, sy, reach, need);
            EXPECT_GE(bound, brute * (1.0 - 1e-12)) << "case " << c << " need " << fraction;
            if (fraction <= 1.0)
                EXPECT_LE(bound, brute * (1.0 + 1e-12)) << "case " << c << " need " << fraction;
            else
                EXPECT_LT(bound, need) << "case " << c << " need " << fraction;
        }
    }
}

// The bound along the plane's near sorts never drops a set of orderings that reaches `need`:
// items in three to five axes, repeated, equal in the plane but not beyond, a zero offset. Where
// the further axes are thin (a fifth of the plane's spread), of the sets that fall 2 % short it
// drops every one that the parts apart drop (the plane's largest plus the further axes' largest,
// each exact here) and half again as many.
TEST(BestOrderPieces, TiltBoundHoldsAndPrunesWhereFurtherAxesAreThin) {
    std::mt19937_64 rng(1312);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    int pruned = 0, apart_pruned = 0;
    for (int c = 0; c < 600; ++c) {
        const std::int32_t m = 4 + c % 5, na = 3 + (c / 5) % 3;
        const bool thin = c % 2 == 0;
        // One more item than the set bounded, a decoy that the bound must leave out.
        std::vector<double> v(static_cast<std::size_t>(m + 1) * na);
        for (std::int32_t e = 0; e <= m; ++e)
            for (std::int32_t a = 0; a < na; ++a)
                v[static_cast<std::size_t>(e) * na + a] =
                    (a >= 2 && thin ? 0.2 : 1.0) * uniform(rng);
        if (c % 7 == 0) std::copy(v.begin(), v.begin() + na, v.begin() + na); // a repeated item
        if (c % 7 == 1) std::copy(v.begin(), v.begin() + 2, v.begin() + na);  // equal in the plane
        std::vector<double> s(static_cast<std::size_t>(na), 0.0);
        if (c % 9 != 0) {
            const double scale = std::pow(10.0, 1.5 * uniform(rng));
            for (double& x : s) x = scale * uniform(rng);
        }
        std::vector<std::int32_t> items(static_cast<std::size_t>(m));
        std::iota(items.begin(), items.end(), 0);
        double best = 0.0, plane = 0.0, rest = 0.0;
        std::vector<std::int32_t> order = items;
        do {
            std::vector<double> x = s;
            for (std::int32_t q = 0; q < m; ++q)
                for (std::int32_t a = 0; a < na; ++a)
                    x[a] += (q - 0.5 * (m - 1)) * v[static_cast<std::size_t>(order[q]) * na + a];
            double xp = x[0] * x[0] + x[1] * x[1], xq = 0.0;
            for (std::int32_t a = 2; a < na; ++a) xq += x[a] * x[a];
            best = std::max(best, xp + xq);
            plane = std::max(plane, xp);
            rest = std::max(rest, xq);
        } while (std::next_permutation(order.begin(), order.end()));
        // Along any plane direction the completions reach at most sqrt(sum c^2 * the plane's
        // trace about the centroid).
        double mx = 0.0, my = 0.0, trace = 0.0;
        for (std::int32_t e = 0; e < m; ++e) {
            mx += v[static_cast<std::size_t>(e) * na] / m;
            my += v[static_cast<std::size_t>(e) * na + 1] / m;
        }
        for (std::int32_t e = 0; e < m; ++e)
            trace += std::pow(v[static_cast<std::size_t>(e) * na] - mx, 2) +
                     std::pow(v[static_cast<std::size_t>(e) * na + 1] - my, 2);
        const double reach = std::sqrt(position_spread(m) * trace) * (1.0 + 1e-9);
        TiltBound tilt(v.data(), m + 1, na);
        for (double fraction : {0.5, 0.9, 0.999, 1.0})
            EXPECT_TRUE(
                tilt.may_reach(items.data(), m, s.data(), plane, rest, reach, fraction * best))
                << "case " << c << " need " << fraction;
        if (thin) {
            const double need = 1.02 * best;
            const bool drops = !tilt.may_reach(items.data(), m, s.data(), plane, rest, reach, need);
            const bool apart_drops = plane + rest < need;
            EXPECT_TRUE(drops || !apart_drops) << "case " << c;
            // The decoy changes nothing: the same as a bound that never saw it.
            TiltBound alone(v.data(), m, na);
            EXPECT_EQ(drops, !alone.may_reach(items.data(), m, s.data(), plane, rest, reach, need))
                << "case " << c;
            pruned += drops;
            apart_pruned += apart_drops;
        }
    }
    EXPECT_GE(2 * pruned, 3 * apart_pruned) << pruned << " against " << apart_pruned;
}

// The best completion of items v (m x d, row-major) after the partial sum s, by every
// ordering: the largest ||s + r||^2 and the largest s . r.
std::pair<double, double> best_completion(const std::vector<double>& v, std::int32_t m,
                                          std::int32_t d, const std::vector<double>& s) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    double best = 0.0, lin = -INFINITY;
    do {
        double norm = 0.0, along = 0.0;
        for (std::int32_t a = 0; a < d; ++a) {
            double r = 0.0;
            for (std::int32_t q = 0; q < m; ++q) r += (q - 0.5 * (m - 1)) * v[order[q] * d + a];
            norm += (s[a] + r) * (s[a] + r);
            along += s[a] * r;
        }
        best = std::max(best, norm);
        lin = std::max(lin, along);
    } while (std::next_permutation(order.begin(), order.end()));
    return {best, lin};
}

// The ellipsoid bound never falls below the best completion, whatever the proven bound on the
// largest eigenvalue it starts from, also for repeated items, a zero offset and items on one
// line; stopped early, it never stops below the best completion either; and it comes within 1 %
// of the dual's minimum that a fine scan in the eigenvectors' basis finds (Newton's method gets
// there in its few factorisations except where the offset is nearly orthogonal to the largest
// eigenvector, where the minimum sits at the eigenvalue itself).
TEST(BestOrderPieces, EllipsoidBoundHoldsEveryCompletion) {
    std::mt19937_64 rng(41);
    std::normal_distribution<double> normal;
    for (int c = 0; c < 240; ++c) {
        const std::int32_t m = 3 + static_cast<std::int32_t>(c % 5);
        const std::int32_t d = 2 + static_cast<std::int32_t>((c / 5) % 4);
        std::vector<double> v(static_cast<std::size_t>(m) * d);
        for (double& x : v) x = normal(rng);
        if (c % 7 == 0) std::copy(v.begin(), v.begin() + d, v.begin() + d); // a repeated item
        if (c % 11 == 0)                                                    // all on one line
            for (std::int32_t l = 0; l < m; ++l)
                for (std::int32_t a = 0; a < d; ++a) v[l * d + a] = v[l * d] * (a + 1.0);
        std::vector<double> s(static_cast<std::size_t>(d));
        const double reach = 0.3 * m * m * (c % 3);
        for (double& x : s) x = c % 13 == 0 ? 0.0 : reach * normal(rng);
        const auto [brute, lin] = best_completion(v, m, d, s);
        double ss = 0.0;
        for (double x : s) ss += x * x;
        const double cc2 = m * (static_cast<double>(m) * m - 1.0) / 12.0;
        std::vector<double> q(static_cast<std::size_t>(d) * d, 0.0), mean(d, 0.0);
        for (std::int32_t l = 0; l < m; ++l)
            for (std::int32_t a = 0; a < d; ++a) mean[a] += v[l * d + a] / m;
        for (std::int32_t l = 0; l < m; ++l)
            for (std::int32_t a = 0; a < d; ++a)
                for (std::int32_t b = 0; b < d; ++b)
                    q[a * d + b] += cc2 * (v[l * d + a] - mean[a]) * (v[l * d + b] - mean[b]);
        // Q's eigenvalues and s in its eigenvectors' basis.
        std::vector<double> eig = q, turn(q.size(), 0.0), t(d, 0.0);
        for (std::int32_t a = 0; a < d; ++a) turn[a * d + a] = 1.0;
        jacobi_sweeps(eig.data(), turn.data(), d, 60);
        double lambda = 0.0, trace = 0.0, bb = 0.0;
        for (std::int32_t k = 0; k < d; ++k) {
            lambda = std::max(lambda, eig[k * d + k]);
            trace += std::max(eig[k * d + k], 0.0);
            for (std::int32_t a = 0; a < d; ++a) t[k] += turn[a * d + k] * s[a];
            bb += std::max(eig[k * d + k], 0.0) * t[k] * t[k];
        }
        // The dual's minimum by a fine scan from the largest eigenvalue upwards, nu in closed form.
        double scan = lambda > 0.0 ? INFINITY : 0.0;
        for (int step = 1; lambda > 0.0 && step <= 20000; ++step) {
            const double mu = lambda + (std::sqrt(bb) + lambda) * std::pow(step / 20000.0, 3.0);
            double a_mu = 0.0;
            for (std::int32_t k = 0; k < d; ++k) {
                const double qk = std::max(eig[k * d + k], 0.0);
                a_mu += qk * t[k] * t[k] / (mu - qk);
            }
            const double lin0 = std::max(lin, 0.0);
            scan = std::min(scan, a_mu > lin0 ? mu + 2.0 * lin0 - lin0 * lin0 / a_mu : mu + a_mu);
        }
        std::vector<double> scratch(static_cast<std::size_t>(ellipsoid_scratch(d)));
        for (const double lambda_ub : {lambda * (1.0 + 1e-9) + 1e-12, 1.5 * trace + 1e-12}) {
            const double gain =
                ellipsoid_gain(q.data(), s.data(), d, lin, lambda_ub, -INFINITY, scratch.data());
            EXPECT_GE(ss + gain, brute * (1.0 - 1e-12)) << "case " << c;
            EXPECT_LE(ss + gain, (ss + scan) * 1.01 + 1e-9) << "case " << c;
            const double early = ellipsoid_gain(q.data(), s.data(), d, lin, lambda_ub,
                                                (brute - ss) * (1.0 - 1e-9), scratch.data());
            EXPECT_GE(ss + early, brute * (1.0 - 1e-12)) << "case " << c;
            // Asked whether it falls below a value just above the minimum, it does: the points
            // of the ellipsoid that stop the search early never reach past a dual value.
            const double above = gain + 1e-6 * (ss + gain) + 1e-9;
            EXPECT_LT(ellipsoid_gain(q.data(), s.data(), d, lin, lambda_ub, above, scratch.data()),
                      above)
                << "case " << c;
        }
    }
}

// The bound that keeps every coefficient within its range holds every completion, by every
// ordering, whatever it is asked to fall below (items in 1 to 4 dimensions, one far out,
// repeated items, all on one line, a zero offset).
TEST(BestOrderPieces, BoxBoundHoldsEveryCompletion) {
    std::mt19937_64 rng(53);
    std::normal_distribution<double> normal;
    for (int c = 0; c < 200; ++c) {
        const std::int32_t m = 4 + static_cast<std::int32_t>(c % 5);
        const std::int32_t d = 1 + static_cast<std::int32_t>((c / 5) % 4);
        std::vector<double> v(static_cast<std::size_t>(m) * d);
        for (double& x : v) x = normal(rng);
        const bool outlier = c % 4 == 3;
        if (outlier) v[0] = 20.0 + 5.0 * normal(rng);
        if (c % 7 == 0) std::copy(v.begin() + d, v.begin() + 2 * d, v.begin() + 2 * d);
        if (c % 11 == 0)
            for (std::int32_t l = 0; l < m; ++l)
                for (std::int32_t a = 0; a < d; ++a) v[l * d + a] = v[l * d] * (a + 1.0);
        std::vector<double> s(static_cast<std::size_t>(d));
        for (double& x : s) x = c % 13 == 0 ? 0.0 : 0.3 * m * m * (c % 3) * normal(rng);
        std::vector<double> mean(static_cast<std::size_t>(d), 0.0), vc(v.size());
        for (std::int32_t l = 0; l < m; ++l)
            for (std::int32_t a = 0; a < d; ++a) mean[a] += v[l * d + a] / m;
        for (std::int32_t l = 0; l < m; ++l)
            for (std::int32_t a = 0; a < d; ++a) vc[l * d + a] = v[l * d + a] - mean[a];
        const auto [brute, lin] = best_completion(v, m, d, s);
        // A bound on the largest eigenvalue of the scatter: its trace.
        double trace = 0.0;
        for (double x : vc) trace += x * x;
        const double cc2 = m * (static_cast<double>(m) * m - 1.0) / 12.0;
        std::vector<double> scratch(static_cast<std::size_t>(box_scratch(m, d)));
        // Each call after the first starts from the multipliers where the one before ended.
        std::vector<double> start(static_cast<std::size_t>(m), 0.0);
        for (const double enough : {double{INFINITY}, brute * 1.05, brute * 1.001, brute}) {
            std::int32_t evaluations = 0;
            const double bound =
                box_bound(vc.data(), m, d, s.data(), cc2, 0.5 * (m - 1), lin, trace + 1e-12, enough,
                          scratch.data(), start.data(), evaluations);
            EXPECT_GE(bound, brute * (1.0 - 1e-12)) << "case " << c << " enough " << enough;
            EXPECT_GE(evaluations, 1);
        }
    }
}

// The proven bound on the literal fit's rounding holds against a long double evaluation.
TEST(BestOrderPieces, FitErrorBoundHolds) {
    std::mt19937_64 rng(3);
    std::normal_distribution<float> normal;
    for (int c = 0; c < 300 * soak_factor(); ++c) {
        const std::int32_t n = 3 + static_cast<std::int32_t>(c % 14);
        std::vector<float> x(n), pos(n);
        const float offset = (c % 3 == 0) ? 0.0f : normal(rng);
        const float scale = (c % 4 == 0) ? 1e-3f : 0.3f;
        for (std::int32_t i = 0; i < n; ++i) {
            x[i] = offset + scale * normal(rng);
            pos[i] = static_cast<float>(i + 1);
        }
        const double bound = linfit_error_bound(x.data(), n, 1e300);
        if (scale > 1e-2f) {
            ASSERT_GE(bound, 0.0) << "an ordinary column must be provable";
        }
        if (bound < 0) continue;
        for (int shuffle = 0; shuffle < 20; ++shuffle) {
            std::shuffle(x.begin(), x.end(), rng);
            float ssq = 0.0f;
            linfit(x.data(), pos.data(), n, ssq);
            long double mx = 0, sxx = 0, sxy = 0, syy = 0;
            for (float v : x) mx += v;
            mx /= n;
            for (std::int32_t i = 0; i < n; ++i) {
                const long double dx = x[i] - mx, dy = (i + 1) - (n + 1) / 2.0L;
                sxx += dx * dx;
                sxy += dx * dy;
                syy += dy * dy;
            }
            const long double exact = syy - sxy * sxy / sxx;
            EXPECT_LE(std::fabs(static_cast<long double>(ssq) - exact), bound) << "case " << c;
        }
    }
}

TEST(BestOrderNames, ParseEngine) {
    const struct {
        const char* text;
        bool ok;
        Engine engine;
    } table[] = {{"auto", true, Engine::automatic},
                 {"reference", true, Engine::reference},
                 {"enumerate", true, Engine::enumerate},
                 {"bnb", true, Engine::bnb},
                 {"directions", true, Engine::directions},
                 {"Auto", false, Engine::bnb},
                 {"", false, Engine::bnb},
                 {"automatic", false, Engine::bnb}};
    for (const auto& row : table) {
        Engine e = Engine::bnb;
        EXPECT_EQ(parse_engine(row.text, e), row.ok) << row.text;
        EXPECT_EQ(e, row.engine) << row.text;
    }
}

TEST(BestOrderNames, LimitMessages) {
    const struct {
        Engine engine;
        std::int32_t largest;
    } table[] = {{Engine::reference, 20},
                 {Engine::enumerate, 16},
                 {Engine::bnb, 64},
                 {Engine::directions, 64},
                 {Engine::automatic, 64}};
    for (const auto& row : table) {
        EXPECT_EQ(best_order_limit_message(row.engine, row.largest), "") << engine_name(row.engine);
        const std::string msg = best_order_limit_message(row.engine, row.largest + 1);
        EXPECT_NE(msg.find(std::to_string(row.largest)), std::string::npos) << msg;
        std::vector<float> data(static_cast<std::size_t>(row.largest + 1), 0.1f);
        float best = 0;
        std::vector<float> ssq(1);
        std::vector<std::int32_t> order(static_cast<std::size_t>(row.largest + 1));
        EXPECT_THROW(
            best_order(row.engine, data.data(), 1, row.largest + 1, ssq.data(), best, order.data()),
            std::invalid_argument);
    }
}

} // namespace
} // namespace varandel
