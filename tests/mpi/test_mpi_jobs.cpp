// varandel-mpi under mpirun on 1, 2 and 3 ranks (more ranks than processors: oversubscribed, and
// over shared memory only) against varandel itself: the result file, the console and the log of
// the job of one process, also for a job resumed with another number of ranks, after a rank died,
// and for jobs of fewer combinations than ranks, each combination shared by every rank.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_log.h"
#include "test_support.h"

using namespace varandel::testing;

namespace {

// mpirun as a test may run it: as root (through Open MPI's environment variables, as in a
// container), with more ranks than processors, over shared memory, and each rank's threads free
// to use every core.
StartOptions under_mpirun(int ranks) {
    StartOptions o;
    o.command = {VARANDEL_MPIEXEC,
                 "--oversubscribe",
                 "--bind-to",
                 "none",
                 "--mca",
                 "btl",
                 "self,vader",
                 "-np",
                 std::to_string(ranks),
                 VARANDEL_MPI_BINARY};
    o.env = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"};
    return o;
}

ProcessResult run(const std::vector<std::string>& args, const std::string& cwd,
                  const StartOptions& options) {
    StartedProcess p = start_varandel(args, cwd, options);
    return finish_varandel(p);
}

// 165 combinations of 8 test markers (nref 3) with the literal search: about a second on one
// thread, long enough for every rank to take chunks.
std::vector<std::string> job(const std::string& threads, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"data.txt", "map.txt",   "result.txt", "job.log",
                                     "1000",     "3",         "3",          threads,
                                     "--engine", "reference", "--quiet",    "--checkpoint-interval",
                                     "0.1"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

class MpiJob : public ::testing::Test {
  protected:
    void SetUp() override {
        // Column 12 is uniform: its combinations draw random values, those of one process.
        dir.write("data.txt", twelve_columns(true));
        dir.write("map.txt", "Y\tN\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n");
    }
    // The job of one process: its console, log and result file.
    void reference_run(const std::vector<std::string>& args) {
        reference = run_varandel(args, dir.path());
        ASSERT_EQ(reference.status, 0) << reference.err;
        reference_result = read_file(dir.file("result.txt"));
        reference_log = mask(read_file(dir.file("job.log")));
        std::filesystem::remove(dir.file("result.txt"));
        std::filesystem::remove(dir.file("job.log"));
    }
    // The run under MPI wrote what the job of one process wrote (and, resumed, how much it took
    // from the checkpoint), and left no checkpoint.
    void expect_like_the_reference(const ProcessResult& r) {
        EXPECT_EQ(r.status, 0) << r.err;
        const auto [log, out] = resumed_texts(r.err, reference_log, mask(reference.out));
        EXPECT_EQ(mask(r.out), out);
        EXPECT_EQ(mask(read_file(dir.file("job.log"))), log);
        EXPECT_EQ(read_file(dir.file("result.txt")), reference_result);
        EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
        std::filesystem::remove(dir.file("result.txt"));
    }

    TempDir dir;
    ProcessResult reference;
    std::string reference_result, reference_log;
};

// The pid of rank `rank` among the children of mpirun, or -1.
pid_t rank_pid(pid_t mpirun, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        stat >> pid >> comm >> state >> parent;
        if (parent != mpirun) continue;
        const std::string env = read_file((entry.path() / "environ").string());
        std::size_t at = 0;
        for (std::size_t end; (end = env.find('\0', at)) != std::string::npos; at = end + 1)
            if (env.compare(at, end - at, wanted) == 0) return std::stoi(name);
    }
    return -1;
}

// Sends `sig` to rank `rank` of mpirun, if that rank still runs. Never kill() a pid that was not
// found: kill(-1, ...) signals every process the caller may signal, and a test runs as root in CI.
void signal_rank(pid_t mpirun, int rank, int sig) {
    const pid_t pid = rank_pid(mpirun, rank);
    if (pid > 0) kill(pid, sig);
}

// The process has ended (it is left to finish_varandel to collect).
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// Waits until the checkpoint holds more than `beyond` bytes beyond its header (its first size
// seen), the job has ended, or a minute has passed.
void wait_for_checkpoint(const StartedProcess& p, const std::string& path, std::uintmax_t beyond) {
    std::uintmax_t header = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !has_ended(p.pid)) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            const auto size = static_cast<std::uintmax_t>(st.st_size);
            if (header == 0) header = size;
            if (size > header + beyond) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST_F(MpiJob, EveryRankAndThreadCountWritesTheResultOfOneProcess) {
    for (const char* threads : {"1", "2"}) {
        reference_run(job(threads, {"--seed", "77"}));
        for (int ranks : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(ranks) + " ranks of " + threads + " threads");
            expect_like_the_reference(
                run(job(threads, {"--seed", "77"}), dir.path(), under_mpirun(ranks)));
        }
    }
}

// One or two combinations of 10 test markers for 3 ranks: every rank searches a share of each
// combination on its threads, with the result of one process.
TEST_F(MpiJob, FewerCombinationsThanRanks) {
    for (const char* maxc : {"1", "2"}) {
        SCOPED_TRACE(std::string(maxc) + " combinations");
        const std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log",
                                               maxc,       "1",       "1",          "2",
                                               "--seed",   "5",       "--quiet"};
        reference_run(args);
        expect_like_the_reference(run(args, dir.path(), under_mpirun(3)));
    }
}

// Markers that follow two common factors (`weight` times their loadings: 0 for independent
// markers), with noise, and a last one of one value (its coefficients are random values of the
// combination): 64 lines.
std::string two_factor_columns(int markers, double weight) {
    std::mt19937 rng(2025);
    std::normal_distribution<double> normal;
    std::vector<std::pair<double, double>> loadings;
    for (int j = 0; j < markers; ++j) loadings.emplace_back(normal(rng), normal(rng));
    std::string data;
    for (int j = 1; j <= markers; ++j)
        data.append("M").append(std::to_string(j)).append(j < markers ? "\t" : "\n");
    for (int i = 0; i < 64; ++i) {
        const double f = normal(rng), g = normal(rng);
        for (int j = 0; j < markers; ++j) {
            const auto [a, b] = loadings[static_cast<std::size_t>(j)];
            const double v =
                j + 1 == markers ? 7.0 : 20 + weight * (a * f + b * g) + 6 * normal(rng);
            data.append(std::to_string(v)).append(j + 1 < markers ? "\t" : "\n");
        }
    }
    return data;
}

// One combination of 18 test markers (maxc 1: the original; z 0 is corrected, as the console
// says) for 1, 2 and 3 ranks of 1 and 2 threads: the ranks share its search and write what one
// process writes.
TEST_F(MpiJob, OneLargeCombinationSharedByEveryRank) {
    dir.write("data.txt", two_factor_columns(22, 4));
    std::string map = "Y\tN";
    for (int j = 1; j <= 22; ++j) map += "\t" + std::to_string(j);
    dir.write("map.txt", map + "\n");
    for (const char* threads : {"1", "2"}) {
        const std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log",
                                               "1",        "4",       "0",          threads,
                                               "--seed",   "11",      "--quiet"};
        reference_run(args);
        for (int ranks : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(ranks) + " ranks of " + threads + " threads");
            expect_like_the_reference(run(args, dir.path(), under_mpirun(ranks)));
        }
    }
}

// Two combinations shared by 3 ranks, a rank killed after the first was saved: the job resumes
// from the checkpoint, the ranks share the combination left, and the result is that of one
// process.
TEST_F(MpiJob, SharedCombinationsResumeFromTheCheckpoint) {
    // Independent markers, where each combination takes long enough to be killed between them.
    const int markers = 32;
    dir.write("data.txt", two_factor_columns(markers, 0));
    std::string map = "Y\tN";
    for (int j = 1; j <= markers; ++j) map += "\t" + std::to_string(j);
    dir.write("map.txt", map + "\n");
    const std::vector<std::string> args = {
        "data.txt", "map.txt", "result.txt", "job.log", "2",
        "6",        "1",       "1",          "--quiet", "--checkpoint-interval",
        "0.1"};
    std::vector<std::string> seeded = args;
    seeded.insert(seeded.end(), {"--seed", "11"});
    reference_run(seeded);

    StartedProcess p = start_varandel(seeded, dir.path(), under_mpirun(3));
    wait_for_checkpoint(p, dir.file("result.txt.ckpt"), 0);
    signal_rank(p.pid, 1, SIGKILL);
    const ProcessResult ended = finish_varandel(p);
    if (ended.status == 0 || file_exists(dir.file("result.txt")))
        GTEST_SKIP() << "the job finished before it was killed";
    const ProcessResult resumed = run(args, dir.path(), under_mpirun(3));
    EXPECT_NE(resumed.err.find("varandel: resuming from checkpoint 'result.txt.ckpt': "),
              std::string::npos)
        << resumed.err;
    expect_like_the_reference(resumed);
}

// The resamples and permutations after the evaluation, with the random fallbacks of the uniform
// column: the table and the summary on standard error of one process.
TEST_F(MpiJob, HowSureFiguresAreThoseOfOneProcess) {
    const std::vector<std::string> args = {
        "data.txt", "map.txt", "result.txt", "job.log", "1000",     "3",
        "3",        "2",       "--seed",     "5",       "--quiet",  "--resample",
        "20",       "--null",  "20",         "--table", "table.tsv"};
    reference_run(args);
    const std::string table = read_file(dir.file("table.tsv"));
    for (int ranks : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        const ProcessResult r = run(args, dir.path(), under_mpirun(ranks));
        EXPECT_EQ(r.err, reference.err);
        EXPECT_EQ(read_file(dir.file("table.tsv")), table);
        expect_like_the_reference(r);
    }
}

// A job that stops before the evaluation (a mapping error, --help) lets the other ranks go and
// ends with the status and the console of one process.
TEST_F(MpiJob, StopsBeforeTheEvaluationEndEveryRank) {
    dir.write("bad_map.txt", "Y\tN\t2\t99\n");
    const std::vector<std::vector<std::string>> commands = {
        {"data.txt", "bad_map.txt", "result.txt", "job.log"}, {"--help"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const ProcessResult single = run_varandel(args, dir.path());
        const ProcessResult r = run(args, dir.path(), under_mpirun(2));
        EXPECT_EQ(r.status, single.status) << r.err;
        EXPECT_EQ(r.out, single.out);
        EXPECT_FALSE(file_exists(dir.file("result.txt")));
    }
}

// A job ended part-way, by a rank that dies (SIGKILL, as an out-of-memory kill or a failed node)
// or by a signal to mpirun (a queue's time limit), fails with a non-zero status and keeps its
// checkpoint; the same command on another number of ranks resumes it to the result of one
// process. The resumed runs are given no seed: the one of the first run comes from the
// checkpoint.
TEST_F(MpiJob, EndedPartWayResumesOnAnotherNumberOfRanks) {
    reference_run(job("1", {"--seed", "77"}));
    struct Case {
        int ranks, killed_rank, sig, resumed_ranks;
    };
    for (const Case c : {Case{3, 1, SIGKILL, 2}, Case{2, -1, SIGTERM, 3}}) {
        SCOPED_TRACE(std::to_string(c.ranks) + " ranks, resumed on " +
                     std::to_string(c.resumed_ranks));
        StartedProcess p =
            start_varandel(job("1", {"--seed", "77"}), dir.path(), under_mpirun(c.ranks));
        wait_for_checkpoint(p, dir.file("result.txt.ckpt"), 0);
        if (c.killed_rank >= 0)
            signal_rank(p.pid, c.killed_rank, c.sig);
        else
            kill(p.pid, c.sig);
        const ProcessResult ended = finish_varandel(p);
        // Finished before the signal came (a loaded machine): nothing to resume.
        if (ended.status == 0 || file_exists(dir.file("result.txt"))) {
            std::filesystem::remove(dir.file("result.txt"));
            continue;
        }
        // mpirun ends every rank with SIGTERM: rank 0 says how to go on.
        EXPECT_NE(ended.err.find("run the same command again to resume the job"), std::string::npos)
            << ended.err;
        EXPECT_TRUE(file_exists(dir.file("result.txt.ckpt"))) << ended.err;
        const ProcessResult resumed = run(job("1"), dir.path(), under_mpirun(c.resumed_ranks));
        EXPECT_NE(resumed.err.find("varandel: resuming from checkpoint 'result.txt.ckpt': "),
                  std::string::npos)
            << resumed.err;
        expect_like_the_reference(resumed);
    }
}

// Killed while the ranks resample, the job resumes on another number of ranks from the saved
// resamples and ends with the table and the summary of one process.
TEST_F(MpiJob, KilledWhileResamplingResumesOnAnotherNumberOfRanks) {
    const std::vector<std::string> how_sure = {"--resample", "6", "--table", "table.tsv"};
    std::vector<std::string> seeded = how_sure;
    seeded.insert(seeded.end(), {"--seed", "77"});
    reference_run(job("1", seeded));
    const std::string table = read_file(dir.file("table.tsv"));
    std::filesystem::remove(dir.file("table.tsv"));

    StartedProcess p = start_varandel(job("1", seeded), dir.path(), under_mpirun(2));
    // The header, the 165 rows (28 bytes each) and at least one resample's unit (some 900).
    wait_for_checkpoint(p, dir.file("result.txt.ckpt"), 165 * 28 + 900);
    signal_rank(p.pid, 1, SIGKILL);
    const ProcessResult ended = finish_varandel(p);
    if (ended.status == 0 || file_exists(dir.file("result.txt")))
        GTEST_SKIP() << "the job finished before it was killed";
    const ProcessResult resumed = run(job("1", how_sure), dir.path(), under_mpirun(3));
    EXPECT_TRUE(std::regex_search(
        resumed.err, std::regex("resuming from checkpoint 'result\\.txt\\.ckpt': [1-6] of 6 "
                                "resamples already done\n")))
        << resumed.err;
    EXPECT_NE(resumed.err.find(reference.err), std::string::npos) << resumed.err;
    EXPECT_EQ(read_file(dir.file("table.tsv")), table);
    expect_like_the_reference(resumed);
}
