// The evaluation loop on a generated 14-marker data set (nref 6, ntest 8, 120 lines): the
// original combination and its 48 single exchanges, on 1 and 2 threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <vector>

#include "combinations/comb_part.h"
#include "evaluation_loop.h"
#include "order_search/best_order.h"

namespace {

constexpr std::int32_t n = 14, nref = 6, ntest = n - nref, lines = 120;

// `lines` x `markers` values driven by one latent value a line, with `groups` different
// loadings, plus noise; the same for the same `seed`.
varandel::Table<float> latent_data(std::int32_t lines_, std::int32_t markers, std::uint32_t seed,
                                   std::int32_t groups) {
    varandel::Table<float> RAWDATA("RAWDATA", lines_, markers);
    std::uint32_t s = seed;
    for (std::int32_t i = 1; i <= lines_; ++i) {
        s = s * 1664525u + 1013904223u;
        const float latent = static_cast<float>(s >> 20) / 1000.0f;
        for (std::int32_t m = 1; m <= markers; ++m) {
            s = s * 1664525u + 1013904223u;
            RAWDATA(i, m) =
                latent * static_cast<float>(m % groups) + static_cast<float>(s >> 22) / 100.0f;
        }
    }
    return RAWDATA;
}

std::vector<std::vector<std::int32_t>> single_exchanges() {
    std::vector<std::vector<std::int32_t>> refs{{1, 2, 3, 4, 5, 6}};
    for (std::int32_t out = 1; out <= nref; ++out)
        for (std::int32_t in = nref + 1; in <= n; ++in) {
            auto r = refs.front();
            r[static_cast<std::size_t>(out - 1)] = in;
            refs.push_back(r);
        }
    return refs;
}

void BM_evaluation_loop(benchmark::State& state) {
    const auto refs = single_exchanges();
    const auto ncomb = static_cast<std::int32_t>(refs.size());
    const varandel::Table<float> RAWDATA = latent_data(lines, n, 7, 4);
    varandel::Table<std::int32_t> CREF("CREF", ncomb, nref), CTEST("CTEST", ncomb, ntest);
    for (std::int32_t c = 1; c <= ncomb; ++c) {
        const auto& r = refs[static_cast<std::size_t>(c - 1)];
        std::int32_t k = 0;
        for (std::int32_t m = 1; m <= n; ++m) {
            if (std::find(r.begin(), r.end(), m) == r.end()) CTEST(c, ++k) = m;
        }
        for (std::int32_t j = 1; j <= nref; ++j) CREF(c, j) = r[static_cast<std::size_t>(j - 1)];
    }
    varandel::Table<float> SSQDATA("SSQDATA", ncomb, nref + 1);
    varandel::Table<std::int32_t> ORDERDATA("ORDERDATA", ncomb, ntest);

    for (auto _ : state) {
        varandel::evaluation_loop(ncomb, n, nref, lines, RAWDATA, CREF, CTEST, SSQDATA, ORDERDATA,
                                  42, static_cast<std::int32_t>(state.range(0)));
        benchmark::DoNotOptimize(SSQDATA.data());
    }
    state.counters["combinations"] = ncomb;
}

} // namespace

BENCHMARK(BM_evaluation_loop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// Combinations of very different cost: the first 48 combinations of a job of ntest = 14..16 test
// markers (nref 6), searched by branch and bound, whose effort varies with the data by ten times
// and more from one combination to the next. The speed-up of 2 threads over 1 is what the
// threads' claims from a shared counter are for: fixed blocks left one thread idle while the
// other finished its expensive combinations.
void BM_uneven_combinations(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    const auto ntest_uneven = static_cast<std::int32_t>(state.range(1));
    constexpr std::int32_t nref_uneven = 6, lines_uneven = 60, ncomb = 48;
    const std::int32_t n_uneven = nref_uneven + ntest_uneven;
    const varandel::Table<float> RAWDATA = latent_data(lines_uneven, n_uneven, 11, 5);
    varandel::Table<std::int32_t> CREF("CREF", ncomb, nref_uneven),
        CTEST("CTEST", ncomb, ntest_uneven), ORDERDATA("ORDERDATA", ncomb, ntest_uneven);
    varandel::Table<float> SSQDATA("SSQDATA", ncomb, nref_uneven + 1);
    varandel::comb_part(n_uneven, nref_uneven, 1, nref_uneven, CREF);
    varandel::comb_complement(n_uneven, CREF, CTEST);
    const auto search = [](const float* DATA, std::int32_t nref, std::int32_t ntest,
                           float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) {
        varandel::best_order(varandel::Engine::bnb, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER);
    };

    for (auto _ : state) {
        varandel::evaluation_loop(ncomb, n_uneven, nref_uneven, lines_uneven, RAWDATA, CREF, CTEST,
                                  SSQDATA, ORDERDATA, 42, threads, search);
        benchmark::DoNotOptimize(SSQDATA.data());
    }
}

} // namespace

// Slow: about a second an iteration.
BENCHMARK(BM_uneven_combinations)
    ->Name("Slow_uneven_combinations")
    ->ArgsProduct({{1, 2}, {14, 16}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
