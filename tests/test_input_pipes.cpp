// The data file need not be a regular file: it is read once, so a named pipe or a process
// substitution (bash's <(...), a /dev/fd path) serves as well, with the same console output and
// result file as the file itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

using namespace varandel::testing;

namespace {

const std::string fixtures = std::string(VARANDEL_FIXTURES) + "/job/";

struct PipeRun {
    int status = -1;
    std::string out, err, result;
};

// Runs `command` with bash in `dir`, the program's path in $V; collects its outputs.
PipeRun run_in_bash(const TempDir& dir, const std::string& command) {
    const std::string script = "cd '" + dir.path() + "' && V='" + VARANDEL_BINARY + "' bash -c '" +
                               command + "' >out.txt 2>err.txt";
    PipeRun r;
    r.status = std::system(script.c_str());
    r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    r.out = read_file(dir.file("out.txt"));
    r.err = read_file(dir.file("err.txt"));
    r.result = file_exists(dir.file("result.txt")) ? read_file(dir.file("result.txt")) : "";
    return r;
}

// The console with the seconds of the summary line masked.
std::string masked(std::string text) {
    const auto at = text.find(" after ");
    if (at != std::string::npos) text = text.substr(0, at);
    return text;
}

} // namespace

TEST(InputPipes, FifoAndProcessSubstitutionAsTheDataFile) {
    TempDir dir;
    std::filesystem::copy_file(fixtures + "data.txt", dir.file("data.txt"));
    std::filesystem::copy_file(fixtures + "map.txt", dir.file("map.txt"));
    const std::string settings = " map.txt result.txt job.log 1000 4 2 2 --seed 7";

    const PipeRun plain = run_in_bash(dir, "\"$V\" data.txt" + settings);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_FALSE(plain.result.empty());
    std::filesystem::remove(dir.file("result.txt"));

    const PipeRun substituted = run_in_bash(dir, "\"$V\" <(cat data.txt)" + settings);
    EXPECT_EQ(substituted.status, 0) << substituted.err;
    EXPECT_EQ(substituted.err, "");
    EXPECT_EQ(masked(substituted.out), masked(plain.out));
    EXPECT_EQ(substituted.result, plain.result);
    std::filesystem::remove(dir.file("result.txt"));

    // A second opening of the pipe would wait for a writer that is gone: bounded by timeout.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const PipeRun fifo = run_in_bash(dir, "cat data.txt >fifo & timeout 60 \"$V\" fifo" + settings +
                                              "; s=$?; wait; exit $s");
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(fifo.err, "");
    EXPECT_EQ(masked(fifo.out), masked(plain.out));
    EXPECT_EQ(fifo.result, plain.result);
    // The log echoes the name given for the data file.
    EXPECT_NE(read_file(dir.file("job.log")).find("fifo"), std::string::npos);
}
