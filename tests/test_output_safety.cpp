// Outputs that are never half-written: an interrupted job, a disk that fills while the result
// file or the log is written, and how the result file replaces what stood at its path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/run_stop.h"
#include "expected_log.h"
#include "long_jobs/interrupt.h"
#include "outputs/result_file.h"
#include "test_support.h"

using namespace varandel;
using namespace varandel::testing;

namespace {

LogCounts twelve_counts(int nref, int z, int ncomb) {
    LogCounts c;
    c.rows = 9;
    c.columns = c.factors = c.n = 12;
    c.nref = nref;
    c.z = z;
    c.ncomb = ncomb;
    for (int j = 1; j <= 12; ++j) c.names.push_back(std::string("M").append(std::to_string(j)));
    return c;
}

class JobFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("data.txt", twelve_columns(false));
        dir.write("map.txt", "Y\tN\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n");
    }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        return names;
    }
    TempDir dir;
};

// True once the file holds `text`; gives up after a minute (the job would be stuck).
bool wait_for(const std::string& path, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// ntest 10 with the literal search: about a quarter of a second per combination, 66 of them.
TEST_F(JobFiles, InterruptEndsTheJobAndKeepsThePreviousResult) {
    const std::vector<std::string> job = {"data.txt", "map.txt",  "result.txt", "job.log",
                                          "1000",     "2",        "2",          "1",
                                          "--engine", "reference"};
    struct Case {
        int sig;
        bool previous_result;
        int status;
        const char* message;
    } cases[] = {
        {SIGTERM, false, 143,
         "varandel: interrupted by SIGTERM: job cancelled, result file not written; run the same "
         "command again to resume the job\n"},
        {SIGINT, true, 130,
         "varandel: interrupted by SIGINT: job cancelled, result file not written; run the same "
         "command again to resume the job\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(dir.file("result.txt"));
        std::filesystem::remove(dir.file("job.log"));
        std::filesystem::remove(dir.file("result.txt.ckpt"));
        if (c.previous_result) dir.write("result.txt", "the previous job's result\n");
        const std::set<std::string> before = listing();

        StartedProcess p = start_varandel(job, dir.path());
        const bool calculating = wait_for(dir.file("job.log"), "Starting calculations:");
        kill(p.pid, calculating ? c.sig : SIGKILL);
        const ProcessResult r = finish_varandel(p);
        ASSERT_TRUE(calculating) << r.out << r.err;

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(mask(read_file(dir.file("job.log"))),
                  log_until_calculations(twelve_counts(2, 2, 66)));
        std::set<std::string> after = before;
        after.insert("job.log");
        after.insert("result.txt.ckpt"); // what a rerun resumes from
        EXPECT_EQ(listing(), after);     // no temporary file, no new result file
        if (c.previous_result) {
            EXPECT_EQ(read_file(dir.file("result.txt")), "the previous job's result\n");
        }
    }
}

// timeout signals the child and then its group; a user presses Ctrl-C twice. The second signal
// reaches another thread while the first is being handled, and must not end the job before the
// cleanup and the message are done. Standard error is a full pipe, so the handler of the first
// signal waits in its message until the test reads: the second one surely comes during it.
TEST_F(JobFiles, RepeatedSignalStillEndsTheJobCleanly) {
    const std::vector<std::string> job = {"data.txt", "map.txt",  "result.txt", "job.log",
                                          "1000",     "2",        "2",          "2",
                                          "--engine", "reference"};
    for (const int second : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(second);
        std::filesystem::remove(dir.file("job.log"));
        std::filesystem::remove(dir.file("result.txt.ckpt"));
        dir.write("result.txt", "the previous job's result\n");
        StartOptions options;
        options.full_error_pipe = true;
        StartedProcess p = start_varandel(job, dir.path(), options);
        const bool calculating = wait_for(dir.file("job.log"), "Starting calculations:");
        kill(p.pid, calculating ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(p.pid, second);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ProcessResult r = finish_varandel(p);
        ASSERT_TRUE(calculating) << r.out << r.err;
        r.err.erase(0, r.err.find_first_not_of('x'));
        EXPECT_EQ(r.status, 143);
        EXPECT_EQ(r.err, "varandel: interrupted by SIGTERM: job cancelled, result file not "
                         "written; run the same command again to resume the job\n");
        EXPECT_EQ(listing(), (std::set<std::string>{"data.txt", "map.txt", "job.log", "result.txt",
                                                    "result.txt.ckpt"}));
        EXPECT_EQ(read_file(dir.file("result.txt")), "the previous job's result\n");
    }
}

// A full disk, imitated by a file size limit (SIGXFSZ at its default action, as a shell leaves
// it after ulimit -f): ntest 3 gives 220 result lines of about 9 kB, a checkpoint of about 12 kB
// and a log of about 1 kB. The checkpoint's failure does not stop the job, and what it holds
// stays for a rerun.
TEST_F(JobFiles, FullDiskLeavesThePreviousResultAndWholeLogLines) {
    const std::vector<std::string> job = {"data.txt", "map.txt", "result.txt", "job.log",
                                          "1000",     "9",       "3",          "1"};
    const std::string log_head = log_until_calculations(twelve_counts(9, 3, 220));
    const std::string checkpoint_too_large =
        "varandel: cannot write checkpoint 'result.txt.ckpt': File too large; the job goes on "
        "without saving its progress\n";
    const std::string result_too_large =
        "varandel: cannot write result file 'result.txt': File too large\n";
    const std::string log_after_calculation =
        log_head + " Finished calculation and start collecting data: <stamp>\n";
    struct Case {
        const char* what;
        long long limit;
        bool dangling_link; // result.txt: a link to out.txt, which does not exist
        std::string error;
        std::string log;
    } cases[] = {
        {"the result file does not fit", 4096, false, checkpoint_too_large + result_too_large,
         log_after_calculation},
        // Written through a temporary file too: no part of a result appears at the target.
        {"the result file does not fit, written through a dangling link", 4096, true,
         checkpoint_too_large + result_too_large, log_after_calculation},
        // Four whole lines take 222 bytes; the fifth does not fit and is taken back.
        {"the log does not fit", 300, false,
         "varandel: cannot write log file 'job.log': File too large\n",
         log_head.substr(0, log_head.find("     logfile:"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.file("result.txt"));
        std::filesystem::remove(dir.file("result.txt.ckpt"));
        if (c.dangling_link)
            std::filesystem::create_symlink("out.txt", dir.file("result.txt"));
        else
            dir.write("result.txt", "the previous job's result\n");
        const std::set<std::string> before = listing();
        StartOptions options;
        options.file_size_limit = c.limit;
        StartedProcess p = start_varandel(job, dir.path(), options);
        const ProcessResult r = finish_varandel(p);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(mask(read_file(dir.file("job.log"))), c.log);
        std::set<std::string> after = before;
        after.insert("job.log");
        if (c.log != c.log.substr(0, c.log.find("     logfile:"))) after.insert("result.txt.ckpt");
        EXPECT_EQ(listing(), after);
        if (!c.dangling_link) {
            EXPECT_EQ(read_file(dir.file("result.txt")), "the previous job's result\n");
        }
    }
}

// Console lines written before an interrupt reach a pipe or a file too: here the job waits for
// its data from a named pipe that no one writes.
TEST_F(JobFiles, InterruptWhileReadingKeepsTheConsoleLines) {
    std::filesystem::remove(dir.file("data.txt"));
    ASSERT_EQ(mkfifo(dir.file("data.txt").c_str(), 0600), 0);
    StartedProcess p = start_varandel({"data.txt", "map.txt", "result.txt", "job.log"}, dir.path());
    const bool started = wait_for(dir.file("job.log"), "Starting job:");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(p.pid, started ? SIGTERM : SIGKILL);
    const ProcessResult r = finish_varandel(p);
    ASSERT_TRUE(started) << r.out << r.err;
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.out, " No maximum number of combinations specified\n"
                     " All combinations are computated\n"
                     " No reference set size specified\n"
                     " Default value of 6 is used\n"
                     " Number of factors that can differ from the original combination not "
                     "specified\n"
                     " Number of refernce factors is used\n"
                     " No number of threads spezified\n"
                     " One thread per available processor is used\n");
    EXPECT_EQ(r.err, "varandel: interrupted by SIGTERM: job cancelled, result file not written\n");
}

// A second job on a log or a result file that a running job writes is refused at once, and
// leaves the running job's files as they are.
TEST_F(JobFiles, SecondJobOnTheSameOutputsIsRefused) {
    const std::vector<std::string> first = {"data.txt", "map.txt",  "result.txt", "job.log",
                                            "1000",     "2",        "2",          "1",
                                            "--engine", "reference"};
    dir.write("result.txt", "the previous job's result\n");
    StartedProcess running = start_varandel(first, dir.path());
    const bool calculating = wait_for(dir.file("job.log"), "Starting calculations:");
    struct Case {
        const char* what;
        std::string result, log, error;
    } cases[] = {
        {"the same log", "other.txt", "job.log",
         "varandel: the log file 'job.log' is in use by another job; give this job its own log "
         "file\n"},
        {"the same result file", "result.txt", "other.log",
         "varandel: the result file 'result.txt' is in use by another job; give this job its own "
         "result file\n"},
    };
    for (const Case& c : cases) {
        if (!calculating) break;
        SCOPED_TRACE(c.what);
        const ProcessResult r =
            run_varandel({"data.txt", "map.txt", c.result, c.log, "1", "2", "2", "1"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
        EXPECT_FALSE(file_exists(dir.file("other.txt")));
    }
    EXPECT_EQ(mask(read_file(dir.file("job.log"))),
              log_until_calculations(twelve_counts(2, 2, 66)));
    EXPECT_EQ(read_file(dir.file("result.txt")), "the previous job's result\n");
    kill(running.pid, calculating ? SIGTERM : SIGKILL);
    const ProcessResult r = finish_varandel(running);
    ASSERT_TRUE(calculating) << r.out << r.err;
    EXPECT_EQ(r.status, 143);
}

// Two jobs on a new result path: the second may neither resume from, nor (with --restart)
// replace the checkpoint the first one writes, so the first one's work stays its own and the
// first one never removes a checkpoint that is not its own.
TEST_F(JobFiles, SecondJobOnTheSameCheckpointIsRefused) {
    const std::vector<std::string> first = {"data.txt", "map.txt",  "result.txt", "job.log",
                                            "1000",     "2",        "2",          "1",
                                            "--engine", "reference"};
    StartedProcess running = start_varandel(first, dir.path());
    const bool calculating = wait_for(dir.file("job.log"), "Starting calculations:");
    const std::string checkpoint = read_file(dir.file("result.txt.ckpt"));
    for (const bool restart : {false, true}) {
        if (!calculating) break;
        SCOPED_TRACE(restart);
        std::vector<std::string> second = {"data.txt", "map.txt",  "result.txt", "other.log",
                                           "1000",     "2",        "2",          "1",
                                           "--engine", "reference"};
        if (restart) second.push_back("--restart");
        const ProcessResult r = run_varandel(second, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "varandel: the checkpoint 'result.txt.ckpt' is in use by another job on "
                         "the same result file; give this job its own result file\n");
        EXPECT_FALSE(file_exists(dir.file("result.txt")));
        EXPECT_EQ(read_file(dir.file("result.txt.ckpt")).substr(0, checkpoint.size()), checkpoint);
    }
    kill(running.pid, calculating ? SIGTERM : SIGKILL);
    const ProcessResult r = finish_varandel(running);
    ASSERT_TRUE(calculating) << r.out << r.err;
    EXPECT_EQ(r.status, 143);
    EXPECT_TRUE(file_exists(dir.file("result.txt.ckpt")));
}

// A log whose directory is removed while the job runs takes every line without an error: the
// job must not end with status 0 as if its log were there.
TEST_F(JobFiles, RemovedLogDirectoryIsAnError) {
    std::filesystem::create_directory(dir.file("logs"));
    StartedProcess p = start_varandel({"data.txt", "map.txt", "result.txt", "logs/job.log", "8",
                                       "2", "2", "1", "--engine", "reference"},
                                      dir.path());
    const bool calculating = wait_for(dir.file("logs/job.log"), "Starting calculations:");
    std::filesystem::remove_all(dir.file("logs"));
    const ProcessResult r = finish_varandel(p);
    ASSERT_TRUE(calculating) << r.out << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varandel: the log file 'logs/job.log' was removed while the job ran (its "
                     "lines are lost); the result file is complete\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"data.txt", "map.txt", "result.txt"}));
}

// A checkpoint that stops fitting on the disk says so on a line of its own, not glued to the
// progress line that --progress redraws in a file.
TEST_F(JobFiles, CheckpointMessageStartsItsOwnLine) {
    StartOptions options;
    options.file_size_limit = 1100; // the log fits, the checkpoint soon does not
    StartedProcess p =
        start_varandel({"data.txt", "map.txt", "result.txt", "job.log", "40", "3", "3", "1",
                        "--engine", "reference", "--progress", "--checkpoint-interval", "0.2"},
                       dir.path(), options);
    const ProcessResult r = finish_varandel(p);
    const std::size_t at = r.err.find("varandel: cannot write checkpoint");
    ASSERT_NE(at, std::string::npos) << r.err << r.status;
    EXPECT_NE(r.err.find('\r'), std::string::npos) << "no progress line was drawn";
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
}

// The handler itself, in a child process: it removes the registered file, says what became of
// the result and ends the process by the signal.
TEST(InterruptDeathTest, RemovesTheTemporaryFileAndNamesTheResultState) {
    const std::string missing = "the table file 't.tsv' and the report file 'r.html' are not "
                                "written";
    struct Case {
        ResultProgress progress;
        bool resumable;
        std::string missing;
        const char* message;
    } cases[] = {
        {ResultProgress::not_written, false, "",
         "interrupted by SIGTERM: job cancelled, result file not written\n"},
        // A checkpoint found before the evaluation starts is already worth resuming from.
        {ResultProgress::not_written, true, "",
         "interrupted by SIGTERM: job cancelled, result file not written; run the same command "
         "again to resume the job\n"},
        {ResultProgress::writing, false, "",
         "interrupted by SIGTERM: job cancelled, the result output is incomplete"},
        {ResultProgress::complete, false, "",
         "interrupted by SIGTERM: the result file is complete, the log lacks its last lines\n"},
        // The table and the report are named, and the checkpoint still writes them on a rerun.
        {ResultProgress::complete, true, missing,
         "interrupted by SIGTERM: the result file is complete, the table file 't.tsv' and the "
         "report file 'r.html' are not written, the log lacks its last lines; run the same "
         "command again to resume the job\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string temp = dir.write("result.txt.tmp1", "0.5\t1\t2\n0.2");
        EXPECT_EXIT(
            {
                install_interrupt_handlers();
                set_job_resumable(c.resumable);
                set_outputs_missing(c.missing);
                set_result_progress(c.progress);
                InterruptCleanup cleanup(temp);
                std::raise(SIGTERM);
            },
            ::testing::KilledBySignal(SIGTERM), c.message);
        EXPECT_FALSE(file_exists(temp)) << c.message;
    }
}

TEST(ResultFileReplace, KeepsModeAndLinksAndWritesPipesInPlace) {
    TempDir dir;
    const std::string target = dir.write("result.txt", "old\n");
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink("result.txt", dir.file("link.txt"));
    write_result_file(dir.file("link.txt"), {"0.500000\t1\t2"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(read_file(target), "0.500000\t1\t2\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    write_result_file(fifo, {"1.000000\t2\t1"});
    reader.join();
    EXPECT_EQ(received, "1.000000\t2\t1\n");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // Nothing but the three entries: no temporary file left anywhere.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);
}

TEST(ResultFileReplace, CheckedBeforeTheEvaluation) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    struct Case {
        std::string path, reason;
    } cases[] = {
        {dir.file("none/result.txt"), "No such file or directory"},
        {dir.file("sub"), "Is a directory"},
        {dir.file("data.txt/result.txt"), "Not a directory"},
    };
    dir.write("data.txt", "x\n");
    for (const Case& c : cases) {
        try {
            check_result_path(c.path);
            ADD_FAILURE() << "no failure for " << c.path;
        } catch (const RunStop& stop) {
            EXPECT_EQ(stop.status(), exit_input_error);
            EXPECT_EQ(std::string(stop.what()),
                      "varandel: cannot write result file '" + c.path + "': " + c.reason);
        }
    }
    EXPECT_NO_THROW(check_result_path(dir.file("new.txt")));
    EXPECT_NO_THROW(check_result_path(dir.file("data.txt")));
    EXPECT_NO_THROW(check_result_path("/dev/null"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2); // the probe left nothing behind
}
