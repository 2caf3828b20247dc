// Reading speed of the input files: a data file of 100,000 lines by 50 columns (plus a header
// line), loaded once, scanned by map_tma_data_file and read by read_tma_data_file, as in one job.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "io/load_file.h"
#include "io/map_tma_data_file.h"
#include "io/read_tma_data_file.h"

namespace {

constexpr int bench_lines = 100000;
constexpr int bench_columns = 50;

// Writes a tab-separated data file (a header of marker names, then 100,000 rows of 50 values) and
// a one-line mapping file into a fresh temporary directory. The destructor removes the directory.
struct BenchFiles {
    std::filesystem::path dir;
    std::string data, map;
    std::uintmax_t bytes = 0;

    BenchFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varandel-bench-XXXXXX");
        // mkdtemp replaces the XXXXXX in the string in place, so the pattern must be a writable
        // buffer; if it fails, the whole run aborts.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        data = (dir / "data.txt").string();
        map = (dir / "map.txt").string();
        // A fixed seed makes the file contents the same on every run.
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> value(0.0, 1000.0);
        std::ofstream out(data, std::ios::binary);
        for (int j = 1; j <= bench_columns; ++j) out << (j > 1 ? "\t" : "") << "marker" << j;
        out << '\n';
        char buf[32];
        for (int i = 0; i < bench_lines; ++i) {
            for (int j = 1; j <= bench_columns; ++j) {
                // A value below 1000 with 4 decimals, plus the tab, takes at most 10 characters,
                // well within buf.
                std::snprintf(buf, sizeof buf, "%s%.4f", j > 1 ? "\t" : "", value(random));
                out << buf;
            }
            out << '\n';
        }
        out.close();
        std::ofstream m(map, std::ios::binary);
        m << "Y\tN";
        for (int j = 1; j <= bench_columns; ++j) m << '\t' << j;
        m << '\n';
        m.close();
        // The data file's size feeds the bytes-per-second figure and the file_MB counter.
        bytes = std::filesystem::file_size(data);
    }
    ~BenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The files live in a function-local static, so they are written on the first call only and
// removed when the program exits.
const BenchFiles& bench_files() {
    static const BenchFiles files;
    return files;
}

void BM_read_data_file(benchmark::State& state) {
    const BenchFiles& files = bench_files();
    for (auto _ : state) {
        // As the job does: each file loaded once, then parsed in memory.
        const auto data = varandel::load_file(files.data, "data file");
        const auto map = varandel::load_file(files.map, "mapping file");
        // Any failure aborts, so a time is never reported for a read that did not happen.
        if (!data.ok() || !map.ok()) std::abort();
        const auto mapped =
            varandel::map_tma_data_file(data.value(), files.data, map.value(), files.map);
        if (!mapped.ok()) std::abort();
        const varandel::DataMapping& m = mapped.value();
        // The tables are sized from the mapping: m.n markers and m.lines lines.
        varandel::Table<std::string> HEADER("HEADER", m.n);
        varandel::Table<float> RAWDATA("RAWDATA", m.lines, m.n);
        if (!varandel::read_tma_data_file(data.value(), files.data, m,
                                          varandel::MissingValues::refuse, HEADER, RAWDATA)
                 .ok())
            std::abort();
        benchmark::DoNotOptimize(RAWDATA.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(files.bytes));
    state.counters["file_MB"] = static_cast<double>(files.bytes) / 1e6;
}
// MinTime(1.0) repeats the benchmark until at least a second has been measured.
BENCHMARK(BM_read_data_file)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
