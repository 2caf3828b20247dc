// The command line, run through the built program: every message in its order, the defaults,
// the corrections, the stops and their exit statuses.
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using varandel::testing::file_exists;
using varandel::testing::run_varandel;
using varandel::testing::TempDir;

namespace {

// Each console message is expected with one leading blank and a closing newline.
std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out.append(1, ' ').append(t).append(1, '\n');
    return out;
}

// The message texts are kept letter for letter as printed, since output is compared exactly.
const std::vector<std::string> maxc_default = {"No maximum number of combinations specified",
                                               "All combinations are computated"};
const std::vector<std::string> nref_default = {"No reference set size specified",
                                               "Default value of 6 is used"};
const std::vector<std::string> z_default = {
    "Number of factors that can differ from the original combination not specified",
    "Number of refernce factors is used"};
const std::vector<std::string> z_illegal = {
    "The specified value for z (maximum number of factors by which",
    "the combinations are allowed to differ from the original", "combination) is illegal.",
    "Number of refernce factors is used."};
const std::vector<std::string> threads_default = {"No number of threads spezified",
                                                  "One thread per available processor is used"};
const std::vector<std::string> threads_illegal = {"Specified number of threads is illegal",
                                                  "One thread per available processor is used"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A small valid job of 8 markers, so that accepted command lines run to their end.
class CommandLine : public ::testing::Test {
  protected:
    // Five data rows of eight columns under names A to H; each value is (i * (j + 2)) % 7 + j,
    // e.g. row 1, column 1 gives 3 % 7 + 1 = 4. The mapping line gives Y for a header, N for line
    // names, and keeps all eight columns.
    void SetUp() override {
        std::string data = "A\tB\tC\tD\tE\tF\tG\tH\n";
        for (int i = 1; i <= 5; ++i) {
            for (int j = 1; j <= 8; ++j)
                data += std::to_string((i * (j + 2)) % 7 + j) + (j < 8 ? "\t" : "\n");
        }
        dir.write("data.txt", data);
        dir.write("map.txt", "Y\tN\t1\t2\t3\t4\t5\t6\t7\t8\n");
    }
    // The four mandatory positional arguments: data, mapping, result and log file.
    std::vector<std::string> files() const { return {"data.txt", "map.txt", "res.txt", "job.log"}; }
    TempDir dir;
};

struct Case {
    const char* name;
    std::vector<std::string> extra; // arguments after the four files
    // The lines expected at the start of standard output, in this order.
    std::vector<std::string> console;
};

} // namespace

// Messages come in the order maxc, nref, z, threads, each only when its value is missing or
// refused: z is refused at 0 or above nref but accepted when equal to it, and threads at 0 or
// below. Options may stand among positional arguments without shifting them, so "--seed 7 10
// --engine=reference 4" still gives maxc 10 and nref 4.
TEST_F(CommandLine, DefaultsAndCorrectionsInOrder) {
    const Case cases[] = {
        {"four arguments", {}, concat({maxc_default, nref_default, z_default, threads_default})},
        {"five arguments", {"10"}, concat({nref_default, z_default, threads_default})},
        {"six arguments, nref 4", {"10", "4"}, concat({z_default, threads_default})},
        {"z = 0", {"10", "4", "0"}, concat({z_illegal, threads_default})},
        {"z above nref", {"10", "4", "5"}, concat({z_illegal, threads_default})},
        {"z equal to nref", {"10", "4", "4"}, threads_default},
        {"threads 0", {"10", "4", "2", "0"}, threads_illegal},
        {"threads negative", {"10", "4", "2", "-3"}, threads_illegal},
        {"threads legal", {"10", "4", "2", "2"}, {}},
        {"excess arguments", {"10", "4", "2", "1", "x", "y"}, {"Excess arguments irgnored"}},
        {"blanks around a number", {" 12 ", " 4", "2\t", "1"}, {}},
        {"options are not positional",
         {"--seed", "7", "10", "--engine=reference", "4"},
         concat({z_default, threads_default})},
        {"switches and an interval",
         {"10", "--quiet", "--restart", "4", "--checkpoint-interval=0.5"},
         concat({z_default, threads_default})},
    };
    for (const auto& c : cases) {
        auto args = files();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto res = run_varandel(args, dir.path());
        const std::string want = lines(c.console);
        // Only the start of standard output is compared, since the job prints more after these
        // messages; every case must still end with status 0.
        EXPECT_EQ(res.out.substr(0, want.size()), want) << c.name;
        EXPECT_EQ(res.status, 0) << c.name << "\n" << res.err;
    }
}

// Each stop prints its message lines ending in "programm cancled", exits with status 2, and
// creates neither the log nor the result file. The data file is checked before the mapping file,
// so with both missing only the input file is reported.
TEST_F(CommandLine, StopsWithProgrammCancled) {
    struct Stop {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> console;
    } cases[] = {
        {"no arguments",
         {},
         {"not enough arguments submitted",
          "scheme: infile mapfile resultfile logfile (maxc) (nref)",
          "the specification of the files is mandatory", "programm cancled"}},
        {"three arguments",
         {"data.txt", "map.txt", "res.txt"},
         {"not enough arguments submitted",
          "scheme: infile mapfile resultfile logfile (maxc) (nref)",
          "the specification of the files is mandatory", "programm cancled"}},
        {"both files missing",
         {"nodata.txt", "nomap.txt", "res.txt", "job.log"},
         {"input file not found", "programm cancled"}},
        {"mapping file missing",
         {"data.txt", "nomap.txt", "res.txt", "job.log"},
         {"mapping file not found", "programm cancled"}},
        {"maxc 0",
         {"data.txt", "map.txt", "res.txt", "job.log", "0"},
         concat({{"The maximum number of combinations (maxc) must be at least 1",
                  "programm cancled"}})},
        {"nref -1",
         {"data.txt", "map.txt", "res.txt", "job.log", "5", "-1"},
         {"The reference set size (nref) must be at least 1", "programm cancled"}},
        {"a data file path cut at a trailing blank is another file",
         {"data.txt ", "map.txt", "res.txt", "job.log"},
         {"input file not found", "programm cancled"}},
    };
    for (const auto& c : cases) {
        const auto r = run_varandel(c.args, dir.path());
        EXPECT_EQ(r.out, lines(c.console)) << c.name;
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_FALSE(file_exists(dir.file("job.log"))) << c.name;
        EXPECT_FALSE(file_exists(dir.file("res.txt"))) << c.name;
    }
}

// Each bad argument or option is reported on standard error with status 2 and no log file;
// 12345678901, beyond 32 bits, counts as not a whole number. When the value rules would read only
// a leading number, the message names what they would read, offers the joined digits for 1,000, 1
// 000 000 and 12,345, and asks for one whole number for 2,5. File options refuse values that start
// with '-', and an option given twice is refused.
TEST_F(CommandLine, UnreadableArgumentsAndOptions) {
    struct Bad {
        std::vector<std::string> extra;
        std::string console; // lines printed before the error
        std::string error;
    } cases[] = {
        {{"abc"}, "", "varandel: argument 5 (maxc): 'abc' is not a whole number\n"},
        {{""}, "", "varandel: argument 5 (maxc): '' is not a whole number\n"},
        {{"12345678901"}, "", "varandel: argument 5 (maxc): '12345678901' is not a whole number\n"},
        {{"10", "4", "x2"}, "", "varandel: argument 7 (z): 'x2' is not a whole number\n"},
        // Text the value rules would read only in part is refused, not cut short.
        {{"1,000"},
         "",
         "varandel: argument 5 (maxc): '1,000' holds more than a number; write 1000 (the value "
         "rules would read it as 1)\n"},
        {{"1 000 000"},
         "",
         "varandel: argument 5 (maxc): '1 000 000' holds more than a number; write 1000000 (the "
         "value rules would read it as 1)\n"},
        {{"10", "4", "2,5"},
         "",
         "varandel: argument 7 (z): '2,5' holds more than a number; write one whole number (the "
         "value rules would read it as 2)\n"},
        {{"10", "2*3"},
         "",
         "varandel: argument 6 (nref): '2*3' holds more than a number; write one whole number "
         "(the value rules would read it as 3)\n"},
        {{"10", "4", "2", "2/"},
         "",
         "varandel: argument 8 (threads): '2/' holds more than a number; write one whole number "
         "(the value rules would read it as 2)\n"},
        {{"--seed=12,345"},
         "",
         "varandel: option --seed: '12,345' holds more than a number; write 12345 (the value "
         "rules would read it as 12)\n"},
        {{"10", "4", "2", "1.5"},
         "",
         "varandel: argument 8 (threads): '1.5' is not a whole number\n"},
        {{"--frobnicate"}, "", "varandel: unknown option '--frobnicate' (see varandel --help)\n"},
        {{"--engine", "fastest"},
         "",
         "varandel: option --engine: unknown engine 'fastest' (known: auto, reference, "
         "enumerate, bnb, directions)\n"},
        {{"--seed"}, "", "varandel: option --seed needs a value\n"},
        {{"--seed=abc"},
         "",
         "varandel: option --seed: 'abc' is not a whole number from 1 to 2147483647\n"},
        {{"--restart=yes"}, "", "varandel: --restart takes no value\n"},
        {{"--quiet=1"}, "", "varandel: --quiet takes no value\n"},
        // A file name forgotten, an option given twice, a short option that is no option.
        {{"--report", "--quiet"},
         "",
         "varandel: option --report: '--quiet' is not a file name; a file whose name starts "
         "with '-' is given as ./--quiet\n"},
        {{"--table=-t.tsv"},
         "",
         "varandel: option --table: '-t.tsv' is not a file name; a file whose name starts with "
         "'-' is given as ./-t.tsv\n"},
        {{"--seed", "5", "--seed", "6"}, "", "varandel: option --seed is given twice\n"},
        {{"--quiet", "10", "--quiet"}, "", "varandel: option --quiet is given twice\n"},
        {{"-q"}, "", "varandel: unknown option '-q' (see varandel --help)\n"},
        {{"--checkpoint-interval", "0.05"},
         "",
         "varandel: option --checkpoint-interval: '0.05' is not a number of seconds from 0.1 to "
         "86400\n"},
        {{"--resample", "0"},
         "",
         "varandel: option --resample: '0' is not a whole number from 1 to 100000\n"},
        {{"--resample=-5"},
         "",
         "varandel: option --resample: '-5' is not a whole number from 1 to 100000\n"},
        {{"--resample=1.5"},
         "",
         "varandel: option --resample: '1.5' is not a whole number from 1 to 100000\n"},
        {{"--null", "many"},
         "",
         "varandel: option --null: 'many' is not a whole number from 1 to 100000\n"},
        {{"--null=100001"},
         "",
         "varandel: option --null: '100001' is not a whole number from 1 to 100000\n"},
        {{"--null"}, "", "varandel: option --null needs a value\n"},
        {{"--checkpoint-interval=5s"},
         "",
         "varandel: option --checkpoint-interval: '5s' is not a number of seconds from 0.1 to "
         "86400\n"},
    };
    for (const auto& c : cases) {
        auto args = files();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run_varandel(args, dir.path());
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_FALSE(file_exists(dir.file("job.log"))) << c.error;
    }
    // A message for the maxc default comes before an unreadable nref.
    auto r = run_varandel({"data.txt", "map.txt", "r", "l", "5", "six"}, dir.path());
    // Standard output stays empty even though maxc 5 was read without complaint; only the nref
    // error is reported.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varandel: argument 6 (nref): 'six' is not a whole number\n");
}

// Help exits with 0 and starts with the usage line; --version is honoured after a positional
// argument and writes nothing to standard error.
TEST_F(CommandLine, HelpAndVersion) {
    auto help = run_varandel({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: varandel infile mapfile resultfile logfile", 0), 0u);
    EXPECT_NE(help.out.find("exit status"), std::string::npos);
    auto version = run_varandel({"data.txt", "--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("varandel ", 0), 0u);
    EXPECT_EQ(version.err, "");
}

// "-h" asks for help wherever it stands; "--" ends the options, so a file may start with "--".
TEST_F(CommandLine, ShortHelpAndEndOfOptions) {
    const auto help = run_varandel({"data.txt", "-h"}, dir.path());
    EXPECT_EQ(help.status, 0);
    // -h after a positional argument prints the same text as --help.
    EXPECT_EQ(help.out, run_varandel({"--help"}, dir.path()).out);
    dir.write("--data.txt", varandel::testing::read_file(dir.file("data.txt")));
    // After "--" every argument is positional, so "--data.txt" is taken as the data file, while
    // --seed before it is still an option.
    const auto r = run_varandel(
        {"--seed", "3", "--", "--data.txt", "map.txt", "res.txt", "job.log", "10", "4", "2", "1"},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_exists(dir.file("res.txt")));
}

// A huge team is capped at four threads per processor, with a note on standard error, and the
// log's threads line shows the count used; a count beyond the int range in OMP_NUM_THREADS is
// read in full, not wrapped.
TEST_F(CommandLine, HugeThreadCountsAreCapped) {
    // The cap is four threads for each processor omp_get_num_procs reports; the note is the only
    // text expected on standard error, and the job still exits with 0.
    const int cap = 4 * omp_get_num_procs();
    const std::string used =
        std::string("; ").append(std::to_string(cap)).append(" are used (4 per processor)\n");
    // A threads argument above the cap is the one named even when OMP_NUM_THREADS is also huge;
    // when the argument is 0 and refused, the environment's count is named instead. 99999999999,
    // beyond the int range, is reported in full.
    struct Threads {
        const char* name;
        std::vector<std::string> extra, env;
        std::string err;
    } cases[] = {
        {"threads 5000",
         {"10", "4", "2", "5000"},
         {},
         "varandel: 5000 threads are more than this machine can use" + used},
        {"threads 2147483647",
         {"10", "4", "2", "2147483647"},
         {},
         "varandel: 2147483647 threads are more than this machine can use" + used},
        {"OMP_NUM_THREADS=99999999999",
         {"10", "4", "2"},
         {"OMP_NUM_THREADS=99999999999"},
         "varandel: OMP_NUM_THREADS: 99999999999 threads are more than this machine can use" +
             used},
        {"OMP_NUM_THREADS=99999999999, threads 3000",
         {"10", "4", "2", "3000"},
         {"OMP_NUM_THREADS=99999999999"},
         "varandel: 3000 threads are more than this machine can use" + used},
        {"OMP_NUM_THREADS=5000, threads 0",
         {"10", "4", "2", "0"},
         {"OMP_NUM_THREADS=5000"},
         "varandel: OMP_NUM_THREADS: 5000 threads are more than this machine can use" + used},
    };
    for (const Threads& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = files();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run_varandel(args, dir.path(), c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        const std::string log = varandel::testing::read_file(dir.file("job.log"));
        // The log right-aligns the count in six places, e.g. a cap of 16 is written after four
        // blanks.
        EXPECT_NE(log.find("\n     threads:  " + std::string(6 - std::to_string(cap).size(), ' ') +
                           std::to_string(cap) + "\n"),
                  std::string::npos)
            << log;
        // The closing console line reports the capped count as well.
        EXPECT_NE(r.out.find("Finished job on " + std::to_string(cap) + " threads"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(CommandLine, PathsAreUsedExactlyAsGiven) {
    // A path of more than 200 characters must not be cut.
    std::string deep = "d";
    while (deep.size() < 230) deep += "/directory_level";
    // The nested directories must exist before the data file can be written into them.
    std::filesystem::create_directories(dir.file(deep));
    dir.write(deep + "/data.txt", varandel::testing::read_file(dir.file("data.txt")));
    const auto r = run_varandel(
        {deep + "/data.txt", "map.txt", "res.txt", "job.log", "10", "4", "2", "1"}, dir.path());
    // The job must find the data file at the end of this long path and finish with status 0.
    EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    // A trailing blank is part of the name.
    dir.write("blank.txt ", varandel::testing::read_file(dir.file("data.txt")));
    // "blank.txt " with its trailing blank must be found, just as the stop case above shows that
    // "data.txt " is not taken as data.txt.
    const auto b = run_varandel(
        {"blank.txt ", "map.txt", "res.txt", "job.log", "10", "4", "2", "1"}, dir.path());
    EXPECT_EQ(b.out.find("not found"), std::string::npos) << b.out;
}
