// Processor seconds per combination of the default engine on one thread, by data kind, nref and
// ntest, over 10 combinations of 200 lines: the median, the mean and the worst, and the search's
// nodes per combination (the same nodes whatever the bounds' code looks like). `factor`:
// markers driven by two latent factors; `noise`: independent markers; `real`: markers drawn at
// random from a public table of 569 lines and 30 measured features (the environment variable
// VARANDEL_BENCH_REAL_TABLE names the file that bench/real_table.sh extracts; without it these
// cells are skipped); `near ties`: 4 lines of markers that are one factor plus noise in the 7th
// digit, so that every correlation lies within a few units in the last place of +1 or -1.
// Arguments: kind (0 noise, 1 factor, 2 real, 3 near ties), nref, ntest. A cell stops taking
// further combinations once it has spent 60 s, and a row stops at the first cell whose median
// exceeds 5 s (later sizes are skipped), so the whole table stays within minutes. Processor time of
// the calling thread, so that other work on the machine does not count. Run: varandel_bench
// --benchmark_filter=OrderSearchTable (minutes; left out by -Slow)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_correlations.h"
#include "order_search/best_order.h"

namespace {

using namespace varandel;

constexpr int table_lines = 200;
constexpr int table_combinations = 10;
constexpr double cell_budget_seconds = 60.0;
constexpr double row_stop_seconds = 5.0;

// Single-precision Pearson coefficients of every test marker with every reference marker, for
// kinds 0 (noise), 1 (factor) and 3 (near ties: 4 lines, one factor with noise in the 7th digit,
// so that every correlation lies within ulps of +1 or -1).
std::vector<float> table_matrix(int kind, std::int32_t nref, std::int32_t ntest, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> load(-1.0f, 1.0f);
    const int lines = kind == 3 ? 4 : table_lines;
    std::vector<float> f1(lines), f2(lines);
    for (int l = 0; l < lines; ++l) {
        f1[l] = normal(rng);
        f2[l] = normal(rng);
    }
    std::vector<std::vector<float>> raw(static_cast<std::size_t>(nref + ntest),
                                        std::vector<float>(lines));
    for (auto& marker : raw) {
        const bool factor = kind != 0;
        const float a = factor ? load(rng) : 0.0f, b = factor ? load(rng) : 0.0f;
        for (int l = 0; l < lines; ++l)
            marker[l] = kind == 3 ? b + a * f1[l] * (1.0f + 1e-7f * normal(rng))
                                  : a * f1[l] + b * f2[l] + normal(rng);
    }
    return bench_correlations(raw, nref, ntest);
}

// The real table's markers (one vector of values per feature), read once; empty without it.
const std::vector<std::vector<float>>& real_table() {
    static const std::vector<std::vector<float>> markers = [] {
        std::vector<std::vector<float>> m;
        const char* path = std::getenv("VARANDEL_BENCH_REAL_TABLE");
        if (path == nullptr) return m;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            float v = 0;
            for (std::size_t k = 0; fields >> v; ++k) {
                if (m.size() <= k) m.emplace_back();
                m[k].push_back(v);
            }
        }
        return m;
    }();
    return markers;
}

// A combination of the real table: nref + ntest of its markers, chosen at random.
std::vector<float> real_matrix(std::int32_t nref, std::int32_t ntest, unsigned seed) {
    const auto& table = real_table();
    std::vector<std::size_t> pick(table.size());
    std::iota(pick.begin(), pick.end(), std::size_t{0});
    std::mt19937 rng(seed);
    std::shuffle(pick.begin(), pick.end(), rng);
    std::vector<std::vector<float>> raw;
    for (std::int32_t k = 0; k < nref + ntest; ++k) raw.push_back(table[pick[k]]);
    return bench_correlations(raw, nref, ntest);
}

std::vector<float> cell_matrix(int kind, std::int32_t nref, std::int32_t ntest, unsigned seed) {
    return kind == 2 ? real_matrix(nref, ntest, seed) : table_matrix(kind, nref, ntest, seed);
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Rows that went over the stop time, keyed by (kind, nref), with the ntest where they did.
std::map<std::pair<int, int>, int>& stopped_rows() {
    static std::map<std::pair<int, int>, int> rows;
    return rows;
}

void BM_OrderSearchTable(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const auto nref = static_cast<std::int32_t>(state.range(1));
    const auto ntest = static_cast<std::int32_t>(state.range(2));
    const auto key = std::make_pair(kind, static_cast<int>(nref));
    if (kind == 2 && static_cast<std::int32_t>(real_table().size()) < nref + ntest) {
        state.SkipWithError("no real table (VARANDEL_BENCH_REAL_TABLE, bench/real_table.sh) or "
                            "too few markers in it");
        for (auto _ : state) {
        }
        return;
    }
    if (const auto it = stopped_rows().find(key);
        it != stopped_rows().end() && it->second < ntest) {
        state.SkipWithError("a smaller size of this row took too long");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<float> ssq(static_cast<std::size_t>(nref));
    std::vector<std::int32_t> order(static_cast<std::size_t>(ntest));
    std::vector<double> times;
    std::int64_t nodes = 0;
    for (auto _ : state) {
        times.clear();
        nodes = 0;
        double spent = 0.0;
        for (int k = 0; k < table_combinations && spent < cell_budget_seconds; ++k) {
            const std::vector<float> d = cell_matrix(
                kind, nref, ntest, 1000u * static_cast<unsigned>(ntest) + static_cast<unsigned>(k));
            float best = 0;
            const double t0 = thread_seconds();
            BestOrderStats stats;
            best_order(Engine::automatic, d.data(), nref, ntest, ssq.data(), best, order.data(),
                       {.stats = &stats});
            const double t = thread_seconds() - t0;
            nodes += stats.nodes;
            benchmark::DoNotOptimize(best);
            times.push_back(t);
            spent += t;
        }
        state.SetIterationTime(spent / static_cast<double>(times.size()));
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t m = sorted.size();
    const double median = m % 2 == 1 ? sorted[m / 2] : 0.5 * (sorted[m / 2 - 1] + sorted[m / 2]);
    double sum = 0.0;
    for (double t : times) sum += t;
    state.counters["median_s"] = median;
    state.counters["mean_s"] = sum / static_cast<double>(m);
    state.counters["max_s"] = sorted.back();
    state.counters["combinations"] = static_cast<double>(m);
    state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(m);
    if (median > row_stop_seconds || m < table_combinations) stopped_rows()[key] = ntest;
}

BENCHMARK(BM_OrderSearchTable)
    ->Name("BM_OrderSearchTable_Slow")
    ->ArgsProduct({{1, 0}, {3, 6, 10}, {16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The real table has 30 markers; near ties at a few sizes with one reference marker.
BENCHMARK(BM_OrderSearchTable)
    ->Name("BM_OrderSearchTable_Slow")
    ->ArgsProduct({{2}, {3, 6, 10}, {14, 16, 18, 20, 22, 24, 26}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OrderSearchTable)
    ->Name("BM_OrderSearchTable_Slow")
    ->ArgsProduct({{3}, {1, 3}, {8, 10, 12, 13}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
