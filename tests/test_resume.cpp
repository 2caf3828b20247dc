// Jobs interrupted at random points and resumed: the result file, the console and the log are
// those of an uninterrupted run; a checkpoint of another job, a torn one and a foreign file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "expected_log.h"
#include "outputs/checkpoint.h"
#include "resampling/resample_unit.h"
#include "test_support.h"

using namespace varandel::testing;

namespace {

// Markers 2..12: with the uniform column, a reference marker among them draws random values.
const std::string eleven_markers = "Y\tN\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n";

// ThreadSanitizer slows the literal search some thirty times: there the jobs stop after 30
// combinations, which still take a few seconds.
#if defined(__SANITIZE_THREAD__)
constexpr const char* maxc = "30";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr const char* maxc = "30";
#else
constexpr const char* maxc = "1000";
#endif
#else
constexpr const char* maxc = "1000";
#endif

// A checkpoint record of this job (nref 3, ntest 8).
constexpr std::size_t record_bytes = 4 + 4 * 4 + 8 + 4;

// 165 combinations of 8 test markers with the literal search: about a second on one thread.
std::vector<std::string> job(const std::string& threads, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"data.txt",
                                     "map.txt",
                                     "result.txt",
                                     "job.log",
                                     maxc,
                                     "3",
                                     "3",
                                     threads,
                                     "--engine",
                                     "reference",
                                     "--checkpoint-interval",
                                     "0.1"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

class Resume : public ::testing::Test {
  protected:
    void write_job(bool uniform) {
        dir.write("data.txt", twelve_columns(uniform));
        dir.write("map.txt", eleven_markers);
    }
    // Runs the job to its end and keeps its outputs as the reference; returns its seconds.
    double reference_run(const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        reference = run_varandel(args, dir.path());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(reference.status, 0) << reference.err;
        EXPECT_EQ(reference.err, "");
        reference_result = read_file(dir.file("result.txt"));
        reference_log = mask(read_file(dir.file("job.log")));
        std::filesystem::remove(dir.file("result.txt"));
        return seconds;
    }
    // Starts the job and ends it with `sig` after `seconds`; true if it was still running.
    bool interrupt(const std::vector<std::string>& args, int sig, double seconds) {
        StartedProcess p = start_varandel(args, dir.path());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(p.pid, sig);
        const ProcessResult r = finish_varandel(p);
        if (r.status == 0) return false;
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        // A signal may still land between the job's last console line and the process's end;
        // the job then says that its result file is complete (SIGKILL says nothing).
        if (sig != SIGKILL && r.err.find("the result file is complete") == std::string::npos) {
            EXPECT_EQ(r.out.find("Finished job"), std::string::npos) << r.err;
        }
        if (sig == SIGTERM) {
            EXPECT_TRUE(std::regex_search(
                r.err, std::regex("interrupted by SIGTERM: (job cancelled, result file not "
                                  "written; run the same command again to resume the job|the "
                                  "result file is complete)")))
                << r.err;
        }
        return true;
    }
    // Starts the job and kills it (SIGKILL, a crash) once its checkpoint holds `records` whole
    // records; returns the checkpoint it left. It waits for the records, not for a time, so a
    // slow or loaded machine only makes it wait longer.
    std::string crash_after_records(const std::vector<std::string>& args, std::size_t records) {
        const std::string checkpoint = dir.file("result.txt.ckpt");
        StartedProcess p = start_varandel(args, dir.path());
        bool ended = false;
        for (;;) {
            const std::string text = read_file(checkpoint);
            const std::size_t header = text.find("end\n");
            if (header != std::string::npos && text.size() >= header + 4 + records * record_bytes)
                break;
            // The job may not end first; WNOWAIT leaves it for finish_varandel to collect.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == p.pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(p.pid, SIGKILL);
        const ProcessResult r = finish_varandel(p);
        EXPECT_FALSE(ended) << "the job ended before its checkpoint held " << records
                            << " records; status " << r.status << ": " << r.err;
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
        return read_file(checkpoint);
    }
    // Reruns the job to its end: the outputs of the reference run, and the checkpoint gone.
    void expect_resumed_like_the_reference(const std::vector<std::string>& args) {
        const ProcessResult r = run_varandel(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex("(varandel: resuming from checkpoint 'result\\.txt\\.ckpt': \\d+ of "
                              "\\d+ combinations already done\n)?")))
            << r.err;
        const auto [log, out] = resumed_texts(r.err, reference_log, mask(reference.out));
        EXPECT_EQ(mask(r.out), out);
        EXPECT_EQ(mask(read_file(dir.file("job.log"))), log);
        EXPECT_EQ(read_file(dir.file("result.txt")), reference_result);
        EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
    }

    TempDir dir;
    ProcessResult reference;
    std::string reference_result, reference_log;
};

} // namespace

// Interrupted twice at random points (SIGTERM, then SIGKILL, which leaves no chance to tidy up)
// and resumed, on 1 and 2 threads, with and without random fallbacks. The resumed runs are given
// no seed: the one of the first run comes from the checkpoint.
TEST_F(Resume, InterruptedJobsResumeToTheUninterruptedResult) {
    std::mt19937 random(20261212);
    for (const bool uniform : {false, true}) {
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::string(uniform ? "uniform marker, " : "") + threads + " threads");
            write_job(uniform);
            const double seconds = reference_run(job(threads, {"--seed", "77"}));
            std::uniform_real_distribution<double> point(0.05 * seconds, 0.6 * seconds);
            std::filesystem::remove(dir.file("job.log"));
            // Interrupted before its checkpoint existed, the job is started anew with its seed.
            const auto again = [&] {
                return file_exists(dir.file("result.txt.ckpt")) ? job(threads)
                                                                : job(threads, {"--seed", "77"});
            };
            if (interrupt(job(threads, {"--seed", "77"}), SIGTERM, point(random)))
                interrupt(again(), SIGKILL, point(random));
            expect_resumed_like_the_reference(again());
        }
    }
}

// A checkpoint whose job differs from the command is refused before anything is computed, and
// kept; --restart starts afresh and replaces it.
TEST_F(Resume, ChangedInputOrSettingRefusesTheResume) {
    write_job(true);
    reference_run(job("2", {"--seed", "5"}));
    const std::string saved = crash_after_records(job("2", {"--seed", "5"}), 1);
    ASSERT_FALSE(HasFailure());
    const std::string data = read_file(dir.file("data.txt"));
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::string> args;
        const char* differs;
    } cases[] = {
        {"a value of the data file",
         std::regex_replace(data, std::regex("4\\.5"), "4.6",
                            std::regex_constants::format_first_only),
         job("2"), "the data file differs"},
        {"z",
         data,
         {"data.txt", "map.txt", "result.txt", "job.log", maxc, "3", "2", "2", "--engine",
          "reference"},
         "z differs"},
        {"the seed", data, job("2", {"--seed", "6"}), "the seed differs"},
        {"the engine",
         data,
         {"data.txt", "map.txt", "result.txt", "job.log", maxc, "3", "3", "2"},
         "the engine differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("data.txt", c.data);
        const ProcessResult r = run_varandel(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("varandel: the checkpoint 'result.txt.ckpt' belongs to "
                                     "another job: ") +
                             c.differs +
                             " from when it was written; to start the job afresh, run the same "
                             "command with --restart (this replaces 'result.txt.ckpt')\n");
        EXPECT_EQ(mask(read_file(dir.file("job.log"))), masked_start);
        EXPECT_FALSE(file_exists(dir.file("result.txt")));
        EXPECT_EQ(read_file(dir.file("result.txt.ckpt")), saved);
    }
    dir.write("data.txt", data);
    const ProcessResult r = run_varandel(job("2", {"--seed", "5", "--restart"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("result.txt")), reference_result);
    EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
}

// A record torn by a crash, or damaged, is dropped and its combination computed again; a file
// that is no checkpoint of this program, or whose header cannot be read, is refused and kept.
TEST_F(Resume, TornDamagedAndForeignCheckpoints) {
    write_job(true);
    reference_run(job("1", {"--seed", "9"}));
    const std::string saved = crash_after_records(job("1", {"--seed", "9"}), 2);
    ASSERT_FALSE(HasFailure());
    const std::size_t header = saved.find("end\n") + 4;
    std::string damaged = saved.substr(0, header + 2 * record_bytes);
    damaged[header + record_bytes + 6] ^= 0x40; // a sum of squares of the second record
    for (const std::string& text : {saved + "\x01\x02\x03", damaged}) {
        dir.write("result.txt.ckpt", text);
        expect_resumed_like_the_reference(job("1"));
        std::filesystem::remove(dir.file("result.txt"));
    }

    // A file that is no checkpoint at all is not the job's to replace: --restart does not
    // override that.
    const std::string restart_hint =
        "; to start the job afresh, run the same command with --restart (this replaces "
        "'result.txt.ckpt')\n";
    struct Case {
        std::string checkpoint, message;
        std::vector<std::string> args;
    } cases[] = {
        {"0.5\t1\t2\n",
         "varandel: 'result.txt.ckpt' is not a checkpoint of varandel, and stands where the job "
         "keeps its checkpoint; move it away or give the job another result file\n",
         job("1")},
        {"0.5\t1\t2\n",
         "varandel: 'result.txt.ckpt' is not a checkpoint of varandel, and stands where the job "
         "keeps its checkpoint; move it away or give the job another result file\n",
         job("1", {"--restart"})},
        {"varandel checkpoint\nformat 2\nwhatever\n",
         "varandel: the checkpoint 'result.txt.ckpt' is in format 2, this version reads format "
         "1" +
             restart_hint,
         job("1")},
        {saved.substr(0, header / 2),
         "varandel: the checkpoint 'result.txt.ckpt' is damaged: its header cannot be read" +
             restart_hint,
         job("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dir.write("result.txt.ckpt", c.checkpoint);
        const ProcessResult r = run_varandel(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read_file(dir.file("result.txt.ckpt")), c.checkpoint);
        EXPECT_FALSE(file_exists(dir.file("result.txt")));
    }
    const ProcessResult r = run_varandel(job("1", {"--seed", "9", "--restart"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("result.txt")), reference_result);
    EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
}

// Interrupted while it resamples (or still evaluating), the job resumes and repeats the
// resamples to the same figures: they are keyed by the seed, which the checkpoint keeps.
TEST_F(Resume, InterruptedResamplingResumesToTheSameFigures) {
    write_job(false);
    const std::vector<std::string> how_sure = {"--resample", "3", "--table", "table.tsv"};
    std::vector<std::string> seeded = how_sure;
    seeded.insert(seeded.end(), {"--seed", "77"});
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult whole = run_varandel(job("1", seeded), dir.path());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string result = read_file(dir.file("result.txt"));
    const std::string table = read_file(dir.file("table.tsv"));
    std::filesystem::remove(dir.file("result.txt"));
    std::filesystem::remove(dir.file("table.tsv"));

    // Past the evaluation's first quarter, most likely within the resamples.
    const bool interrupted = interrupt(job("1", seeded), SIGTERM, 0.6 * seconds);
    const ProcessResult resumed = run_varandel(
        job("1", interrupted && file_exists(dir.file("result.txt.ckpt")) ? how_sure : seeded),
        dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(read_file(dir.file("result.txt")), result);
    EXPECT_EQ(read_file(dir.file("table.tsv")), table);
    EXPECT_NE(resumed.err.find(whole.err), std::string::npos) << resumed.err;
}

// Killed once its checkpoint holds the evaluation's rows and some resamples, the job resumes the
// resamples from the checkpoint and ends with the figures of an uninterrupted run. A saved
// resample whose ordering does not score its saved total is computed again.
TEST_F(Resume, KilledWhileResamplingTakesTheSavedResamples) {
    write_job(false);
    const std::vector<std::string> how_sure = {"--resample", "4",       "--null",
                                               "3",          "--table", "table.tsv"};
    std::vector<std::string> seeded = how_sure;
    seeded.insert(seeded.end(), {"--seed", "77"});
    const ProcessResult whole = run_varandel(job("1", seeded), dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string result = read_file(dir.file("result.txt"));
    const std::string table = read_file(dir.file("table.tsv"));
    std::filesystem::remove(dir.file("result.txt"));
    std::filesystem::remove(dir.file("table.tsv"));

    // The rows of the 165 combinations, then a resample's unit (some 30 records' bytes).
    const std::size_t rows = std::string(maxc) == "1000" ? 165 : 30;
    const std::string saved = crash_after_records(job("1", seeded), rows + 40);
    ASSERT_FALSE(HasFailure());
    const auto resume = [&] {
        const ProcessResult r = run_varandel(job("1", how_sure), dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("result.txt")), result);
        EXPECT_EQ(read_file(dir.file("table.tsv")), table);
        EXPECT_NE(r.err.find(whole.err), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
        return r.err;
    };
    // On a slow machine every resample may be saved before the kill lands (during the
    // permutations); at least the one the kill waited for is taken over.
    const std::string err = resume();
    ASSERT_TRUE(std::regex_search(
        err, std::regex("resuming from checkpoint 'result\\.txt\\.ckpt': [1-4] of 4 "
                        "resamples already done\n")))
        << err;

    // The first unit's saved ordering swapped at its front: its checksum made valid again, it
    // no longer scores its total.
    const std::size_t header = saved.find("end\n") + 4;
    const std::size_t unit = header + rows * record_bytes;
    ASSERT_EQ(static_cast<unsigned char>(saved[unit + 3]), 0x80) << "a tagged unit";
    const std::size_t payload = unit + 8;
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(saved[unit + 4 + static_cast<unsigned>(i)]);
    varandel::ResampleUnit parsed;
    ASSERT_TRUE(varandel::read_resample_unit(saved.substr(payload, size), parsed));
    ASSERT_FALSE(parsed.orders.empty());
    ASSERT_FALSE(parsed.orders[0].empty());
    std::swap(parsed.orders[0][0], parsed.orders[0][1]);
    std::string forged = saved.substr(0, unit);
    varandel::append_checkpoint_unit({1, varandel::resample_unit_payload(parsed)}, forged);
    forged += saved.substr(unit + 8 + size + 4);
    dir.write("result.txt.ckpt", forged);
    const std::string rejected = resume();
    EXPECT_NE(rejected.find("varandel: 1 saved unit of the resamples does not agree with the data "
                            "and is computed again\n"),
              std::string::npos)
        << rejected;
}

// Killed during the permutation test, the job takes the saved blocks of permutations and ends
// with the p- and q-values of an uninterrupted run.
TEST_F(Resume, KilledDuringThePermutationTestTakesTheSavedBlocks) {
    write_job(true);
    const std::vector<std::string> how_sure = {"--null", "4", "--table", "table.tsv"};
    std::vector<std::string> seeded = how_sure;
    seeded.insert(seeded.end(), {"--seed", "78"});
    const ProcessResult whole = run_varandel(job("1", seeded), dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string table = read_file(dir.file("table.tsv"));
    std::filesystem::remove(dir.file("result.txt"));
    std::filesystem::remove(dir.file("table.tsv"));

    // A block of permutations takes as many bytes as a row: the rows, then 20 blocks.
    const std::size_t rows = std::string(maxc) == "1000" ? 165 : 30;
    crash_after_records(job("1", seeded), rows + 20);
    ASSERT_FALSE(HasFailure());
    const ProcessResult r = run_varandel(job("1", how_sure), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("table.tsv")), table);
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("resuming from checkpoint 'result\\.txt\\.ckpt': [1-9][0-9]* of " +
                          std::to_string(rows) + " permutation blocks already done\n")))
        << r.err;
    EXPECT_FALSE(file_exists(dir.file("result.txt.ckpt")));
}
