// The command line: positional arguments with their defaults and corrections, and options.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/read_tma_data_file.h"
#include "order_search/best_order.h"

namespace varandel {

enum class ProgressOption { automatic, quiet, forced }; // none, --quiet, --progress

struct JobSettings {
    std::string infile;
    std::string mapfile;
    std::string resultfile;
    std::string logfile;
    std::int32_t maxc = 2147483647; // stands for all combinations
    std::int32_t nref = 6;
    std::int32_t z = 6;
    std::int32_t threads = 0;
    std::optional<std::uint32_t> seed;                   // --seed: replaces the clock-derived seed
    Engine engine = Engine::automatic;                   // --engine
    std::string report;                                  // --report: the HTML report; empty: none
    std::string table;                                   // --table: the ranked table; empty: none
    std::optional<MissingValues> missing;                // --missing: what missing marker values do
    ProgressOption progress = ProgressOption::automatic; // --quiet, --progress
    bool restart = false;                                // --restart: ignore a checkpoint
    std::chrono::milliseconds checkpoint_interval{5000}; // --checkpoint-interval
    std::int32_t resample = 0;                           // --resample: bootstrap resamples; 0: none
    std::int32_t null_permutations = 0; // --null: permutations of the test; 0: none
};

// The most resamples or permutations one job may ask for.
inline constexpr std::int32_t repeats_limit = 100000;

// The largest team is this many threads per processor; a larger count (argument or
// OMP_NUM_THREADS) is lowered to it with a note on `errors`.
inline constexpr std::int32_t threads_per_processor = 4;

// Reads the arguments (without the program name), prints every default and correction on
// `console` and returns the settings; `threads` is the legal thread count of the evaluation.
// An unusable command line throws RunStop with status 2 (usage) after its messages; --help and
// --version throw RunStop with status 0 after printing.
JobSettings parse_command_line(const std::vector<std::string>& args, std::ostream& console,
                               std::ostream& errors);

// The correction that needs the mapping: z cannot exceed the size of the test set (announced on
// `console`).
void fit_to_test_set(JobSettings& s, std::int32_t ntest, std::ostream& console);

// The usage text printed by --help.
std::string usage_text();

} // namespace varandel
