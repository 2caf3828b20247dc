// --resample and --null run through the built program on data with a planted answer: one
// reference set clearly best, two nearly equivalent ones, independent markers. The figures do not
// depend on the thread count, and without the options nothing else changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using varandel::testing::ProcessResult;
using varandel::testing::read_file;
using varandel::testing::run_varandel;
using varandel::testing::TempDir;

namespace {

// Three independent factors f1..f3 as the reference markers 1..3, and test markers that correlate
// with their sum as planted:
//   clear: five test markers with correlations spread evenly from -0.9 to 0.9, so the original
//          reference set orders them and every exchange breaks the pattern;
//   twins: a copy of f3 among four such test markers: the original places it badly, while
//          exchanging f1 or f2 for it gives two combinations that mirror each other;
//   independent: eight unrelated markers.
enum class Planted { clear, twins, independent };

std::string planted_data(Planted kind, std::uint32_t seed, int lines) {
    std::mt19937 engine(seed);
    const auto gauss = [&engine] { // Box-Muller: the same values on every library
        const double u1 = (engine() + 1.0) / 4294967297.0, u2 = engine() / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    };
    std::string data = "M1\tM2\tM3\tM4\tM5\tM6\tM7\tM8\n";
    for (int i = 0; i < lines; ++i) {
        std::vector<double> row;
        for (int k = 0; k < 3; ++k) row.push_back(gauss());
        const double sum = (row[0] + row[1] + row[2]) / std::sqrt(3.0);
        std::vector<double> rhos = {-0.9, -0.45, 0, 0.45, 0.9};
        if (kind == Planted::twins) {
            row.push_back(row[2] + 0.01 * gauss());
            rhos = {-0.9, -0.3, 0.3, 0.9};
        }
        for (double rho : rhos) row.push_back(rho * sum + std::sqrt(1 - rho * rho) * gauss());
        if (kind == Planted::independent)
            for (double& v : row) v = gauss();
        for (std::size_t k = 0; k < row.size(); ++k) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%.4f", row[k]);
            data.append(cell).append(k + 1 < row.size() ? "\t" : "\n");
        }
    }
    return data;
}

// The ranked table as rows of named cells.
std::vector<std::map<std::string, std::string>> table_rows(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        lines.push_back(cells);
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < lines[0].size(); ++k) row[lines[0][k]] = lines[r].at(k);
        rows.push_back(row);
    }
    return rows;
}

struct PlantedJob {
    TempDir dir;
    PlantedJob(Planted kind, std::uint32_t seed, int lines) {
        dir.write("data.txt", planted_data(kind, seed, lines));
        dir.write("map.txt", "Y\tN\t1\t2\t3\t4\t5\t6\t7\t8\n");
    }
    // nref 3, z 1: the original and 15 exchanges.
    ProcessResult run(const std::string& maxc, const std::string& threads,
                      std::vector<std::string> extra) const {
        std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log",
                                         maxc,       "3",       "1",          threads,
                                         "--seed",   "11",      "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_varandel(args, dir.path());
    }
    std::string read(const std::string& name) const { return read_file(dir.file(name)); }
};

double share(const std::map<std::string, std::string>& row) {
    return std::stod(row.at("share_first"));
}

} // namespace

TEST(HowSureJob, PlantedStructure) {
    {
        SCOPED_TRACE("one reference set clearly best");
        const PlantedJob job(Planted::clear, 1, 600);
        const ProcessResult r =
            job.run("100", "2", {"--resample", "100", "--null", "199", "--table", "table.tsv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = table_rows(job.read("table.tsv"));
        ASSERT_EQ(rows.size(), 16u);
        EXPECT_EQ(rows[0].at("combination"), "1");
        EXPECT_GE(share(rows[0]), 0.9);
        EXPECT_LT(std::stod(rows[0].at("p")), 0.01);
        EXPECT_EQ(rows[0].at("rank_median"), "1");
        double shares = 0;
        for (const auto& row : rows) shares += share(row);
        EXPECT_NEAR(shares, 1.0, 1e-3);
    }
    {
        SCOPED_TRACE("two nearly equivalent combinations");
        const PlantedJob job(Planted::twins, 1, 60);
        const ProcessResult r = job.run("100", "2", {"--resample", "100", "--table", "table.tsv"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto rows = table_rows(job.read("table.tsv"));
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return share(a) > share(b); });
        // Exchanging f1 or f2 for the copy of f3: combinations 2 and 7.
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(rows[k].at("combination") == "2" || rows[k].at("combination") == "7");
            EXPECT_GT(share(rows[k]), 0.2);
            EXPECT_LT(share(rows[k]), 0.8);
        }
    }
    {
        SCOPED_TRACE("independent markers");
        int small = 0;
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            // The original alone: the best of many combinations is chosen for its small total.
            const PlantedJob job(Planted::independent, seed, 60);
            const ProcessResult r = job.run("1", "2", {"--null", "99", "--table", "table.tsv"});
            ASSERT_EQ(r.status, 0) << r.err;
            small += std::stod(table_rows(job.read("table.tsv"))[0].at("p")) < 0.05;
        }
        EXPECT_LE(small, 1);
    }
}

TEST(HowSureJob, SameFiguresOnAnyThreadCountAndNothingElseChanges) {
    const PlantedJob job(Planted::twins, 2, 40);
    const std::vector<std::string> how_sure = {"--resample", "30",      "--null",
                                               "30",         "--table", "table.tsv"};
    const ProcessResult plain = job.run("100", "1", {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string result = job.read("result.txt");

    const ProcessResult one = job.run("100", "1", how_sure);
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string table = job.read("table.tsv");
    EXPECT_EQ(job.read("result.txt"), result);
    const ProcessResult two = job.run("100", "2", how_sure);
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(job.read("table.tsv"), table);
    EXPECT_EQ(two.err, one.err);
    EXPECT_NE(one.err.find("varandel: Combination "), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("varandel: permutation test (30 permutations): "), std::string::npos)
        << one.err;
    EXPECT_EQ(plain.err, "");

    // One combination: its permutations are split among the threads.
    const std::vector<std::string> null_test = {"--null", "30", "--table", "table.tsv"};
    ASSERT_EQ(job.run("1", "1", null_test).status, 0);
    const std::string one_combination = job.read("table.tsv");
    ASSERT_EQ(job.run("1", "2", null_test).status, 0);
    EXPECT_EQ(job.read("table.tsv"), one_combination);
}
