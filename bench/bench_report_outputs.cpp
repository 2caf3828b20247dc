// Writing the ranked table (--table) and the report page (--report) of a job of 10^6
// combinations: 24 markers with names of the usual length, 10 of them reference markers, 50 data
// lines, random totals (one in a hundred without an ordering). The figure to watch is the whole
// call, ranking and files included.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "combinations/comb_part.h"
#include "outputs/report_outputs.h"
#include "outputs/result_ranking.h"

namespace {

// The job's sizes: one million combinations of 24 markers, 10 of them reference markers, over 50
// data lines; every table below takes its shape from these.
constexpr std::int32_t bench_ncomb = 1000000, bench_n = 24, bench_nref = 10, bench_lines = 50;

// Builds the whole job once: settings that send both outputs into a fresh temporary directory, an
// identity mapping of markers to columns, random raw values, and the combination, total and
// ordering tables that the report ranks.
struct BenchJob {
    std::filesystem::path dir;
    varandel::JobSettings settings;
    varandel::DataMapping mapping;
    varandel::Table<float> RAWDATA{"RAWDATA", bench_lines, bench_n};
    varandel::Table<std::int32_t> CREF{"CREF", bench_ncomb, bench_nref};
    varandel::Table<std::int32_t> CTEST{"CTEST", bench_ncomb, bench_n - bench_nref};
    varandel::Table<float> SSQDATA{"SSQDATA", bench_ncomb, bench_nref + 1};
    varandel::Table<std::int32_t> ORDERDATA{"ORDERDATA", bench_ncomb, bench_n - bench_nref};
    std::vector<bool> uniform = std::vector<bool>(bench_n, false);
    std::vector<std::string> names;

    BenchJob() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varandel-bench-XXXXXX");
        // mkdtemp replaces the trailing X characters in place and creates the directory; if that
        // fails the benchmark has nowhere to write, so it aborts.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        for (const char* name :
             {"CD3",   "CD4",   "CD8", "CD20", "CD68", "CD163",    "Ki67",     "p53",
              "HER2",  "ER",    "PR",  "AR",   "EGFR", "CK5",      "CK14",     "CK18",
              "FOXP3", "PD-L1", "PD1", "BCL2", "MYC",  "CyclinD1", "Vimentin", "SOX10"})
            names.push_back(name);
        settings.infile = "data.txt";
        settings.mapfile = "map.txt";
        settings.resultfile = "result.txt";
        settings.logfile = "job.log";
        settings.nref = bench_nref;
        settings.z = bench_nref;
        settings.maxc = bench_ncomb;
        settings.threads = 1;
        settings.seed = 1;
        // Only the report and the table are placed in the temporary directory, so the destructor's
        // removal takes both away.
        settings.report = (dir / "report.html").string();
        settings.table = (dir / "table.tsv").string();
        mapping.rows = bench_lines + 1;
        mapping.columns = bench_n + 1;
        mapping.factors = bench_n;
        mapping.lines = bench_lines;
        mapping.n = bench_n;
        // Marker m maps to column m; MAPPING is indexed from 0 but holds 1-based numbers.
        for (int m = 1; m <= bench_n; ++m) mapping.MAPPING[static_cast<std::size_t>(m - 1)] = m;

        // The fixed seed makes every run rank the same data.
        std::mt19937 random(2024);
        std::uniform_real_distribution<float> value(0.0f, 100.0f), total(1.0f, 400.0f);
        for (std::size_t k = 0; k < RAWDATA.size(); ++k) RAWDATA.data()[k] = value(random);
        // The counts of combinations that exchange m markers add up to 762630 for m up to 5, and m
        // = 6 adds 210 * 3003 more, so comb_part stops partway through m = 6 with all 10^6 rows
        // filled.
        varandel::comb_part(bench_n, bench_nref, 1, bench_nref, CREF);
        // Each CTEST row gets the 14 markers that its CREF row leaves out, in ascending order.
        varandel::comb_complement(bench_n, CREF, CTEST);
        std::vector<std::int32_t> order(bench_n - bench_nref);
        std::iota(order.begin(), order.end(), 1);
        for (std::int32_t c = 1; c <= bench_ncomb; ++c) {
            // One combination in a hundred (c = 7, 107, 207, ...) gets no_ordering_total instead
            // of a random total.
            const float t = c % 100 == 7 ? varandel::no_ordering_total : total(random);
            // Each reference column holds a tenth of the total, and the last column holds the
            // total itself.
            for (std::int32_t j = 1; j <= bench_nref; ++j) SSQDATA(c, j) = t / bench_nref;
            SSQDATA(c, bench_nref + 1) = t;
            // Each combination gets its own random permutation of the test positions 1..14 as its
            // ordering.
            std::shuffle(order.begin(), order.end(), random);
            for (std::size_t w = 0; w < order.size(); ++w)
                ORDERDATA(c, static_cast<std::int32_t>(w + 1)) = order[w];
        }
    }
    // The error_code overload of remove_all keeps a failed removal from throwing out of the
    // destructor.
    ~BenchJob() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_report_and_table_1e6(benchmark::State& state) {
    // The static job is built on the first call, outside the timed loop, so the setup is not
    // measured.
    static const BenchJob job;
    const varandel::FinishedJob finished{job.mapping,
                                         bench_ncomb,
                                         2,
                                         1,
                                         varandel::local_time_now(),
                                         job.names,
                                         job.uniform,
                                         job.RAWDATA,
                                         {job.SSQDATA, job.CREF, job.CTEST, job.ORDERDATA},
                                         42};
    // Each iteration does the whole call: ranking and writing both files.
    for (auto _ : state) varandel::write_report_outputs(job.settings, finished);
    // The sizes come from the files the last iteration wrote, in decimal megabytes and kilobytes.
    state.counters["table_MB"] =
        static_cast<double>(std::filesystem::file_size(job.settings.table)) / 1e6;
    state.counters["report_kB"] =
        static_cast<double>(std::filesystem::file_size(job.settings.report)) / 1e3;
}
// The single iteration is reported in seconds.
BENCHMARK(BM_report_and_table_1e6)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
