// The evaluation loop on a generated 14-marker data set (nref 6, ntest 8, 120 lines): the
// original combination and its 48 single exchanges, on 1 and 2 threads, with and without the
// progress meter; and a loop of uneven combinations.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <optional>
#include <ostream>
#include <vector>

#include "combinations/comb_part.h"
#include "evaluation/evaluation_loop.h"
#include "long_jobs/job_monitor.h"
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

    // With the second argument 1, the job's progress as well: each combination marked finished
    // and counted, and the monitor thread redrawing the line (into a stream that drops it).
    const bool with_progress = state.range(1) == 1;
    std::ostream dropped(nullptr);
    for (auto _ : state) {
        varandel::LoopProgress progress(ncomb);
        varandel::ProgressMeter meter(varandel::ProgressStyle::redrawn, dropped, ncomb, 0, 80);
        std::optional<varandel::JobMonitor> monitor;
        if (with_progress) monitor.emplace(progress, &meter, nullptr, 0, std::chrono::seconds(5));
        varandel::evaluation_loop(ncomb, n, nref, lines, RAWDATA, CREF, CTEST, SSQDATA, ORDERDATA,
                                  42, static_cast<std::int32_t>(state.range(0)), varandel::perm_tj,
                                  nullptr, with_progress ? &progress : nullptr);
        benchmark::DoNotOptimize(SSQDATA.data());
    }
    state.counters["combinations"] = ncomb;
}

} // namespace

BENCHMARK(BM_evaluation_loop)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"threads", "progress"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {

// Each thread's processor time in the search, and (on one thread) each combination's, in
// evaluation order, so that the balance of the threads can be told apart from the load of a
// shared machine.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
std::array<std::atomic<double>, 2> busy_seconds;
std::vector<double> combination_seconds; // filled on one thread only

void timed_bnb(const float* DATA, std::int32_t nref, std::int32_t ntest, float* SSQ_BEST,
               float& best, std::int32_t* TEST_ORDER) {
    const double start = thread_seconds();
    varandel::best_order(varandel::Engine::bnb, DATA, nref, ntest, SSQ_BEST, best, TEST_ORDER);
    const double spent = thread_seconds() - start;
    const int t = omp_get_thread_num();
    if (t < 2) busy_seconds[static_cast<std::size_t>(t)].fetch_add(spent);
    if (omp_get_num_threads() == 1) combination_seconds.push_back(spent);
}

// Combinations of very different cost: the first 48 combinations of a job of ntest = 14 or 16
// test markers (nref 6), searched by branch and bound, whose effort varies with the data by ten
// times and more from one combination to the next. The speed-up of 2 threads over 1 is what the
// threads' claims from a shared counter are for. Counters: `balance`, the speed-up the division
// of the work allows (the threads' total busy time over the busiest thread's; 2 at best), the
// same for the contiguous halves of a static schedule (`static_balance`, from the one-thread
// run's per-combination times), and `spread`, the costliest combination over the cheapest.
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

    for (auto& b : busy_seconds) b = 0;
    for (auto _ : state) {
        combination_seconds.clear();
        varandel::evaluation_loop(ncomb, n_uneven, nref_uneven, lines_uneven, RAWDATA, CREF, CTEST,
                                  SSQDATA, ORDERDATA, 42, threads, timed_bnb);
        benchmark::DoNotOptimize(SSQDATA.data());
    }
    const double total = busy_seconds[0] + busy_seconds[1];
    state.counters["balance"] = total / std::max(busy_seconds[0].load(), busy_seconds[1].load());
    if (threads == 1) {
        const auto half = combination_seconds.begin() + ncomb / 2;
        const double first = std::accumulate(combination_seconds.begin(), half, 0.0);
        const double second = std::accumulate(half, combination_seconds.end(), 0.0);
        state.counters["static_balance"] = (first + second) / std::max(first, second);
        const auto [low, high] =
            std::minmax_element(combination_seconds.begin(), combination_seconds.end());
        state.counters["spread"] = *high / *low;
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
