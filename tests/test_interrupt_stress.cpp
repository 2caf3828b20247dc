// Jobs interrupted at random moments, once or twice, by SIGTERM, SIGINT or SIGHUP: whatever the
// moment, no temporary file is left and the result file is either the previous one or the whole
// new one, never a part. A round resumes from the checkpoint an earlier round left, so resumed
// jobs are interrupted too, and must still end with the whole result. VARANDEL_STRESS_JOBS sets the
// number of jobs (a few hundred for a soak; the default is small enough for every test run).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace varandel::testing;

namespace {

// 12 markers over 30 data lines: a job of a few hundred combinations, some tens of
// milliseconds, with a result file of a few tens of kB.
std::string stress_data() {
    std::string data;
    for (int j = 1; j <= 12; ++j)
        data.append("M").append(std::to_string(j)).append(j < 12 ? "\t" : "\n");
    for (int i = 1; i <= 30; ++i)
        for (int j = 1; j <= 12; ++j)
            data.append(std::to_string((i * 13 + j * j * 7) % 23 + i * 0.125 + j * 0.5))
                .append(j < 12 ? "\t" : "\n");
    return data;
}

int job_count() {
    const char* text = std::getenv("VARANDEL_STRESS_JOBS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 24;
}

} // namespace

TEST(InterruptStress, NoTemporaryFileAndNeverAPartialResult) {
    TempDir dir;
    dir.write("data.txt", stress_data());
    dir.write("map.txt", "Y\tN\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n");
    const std::vector<std::string> job = {"data.txt", "map.txt", "result.txt", "job.log",
                                          "1000",     "8",       "3",          "2"};
    // Every other round also writes the report and the table, after the result file.
    std::vector<std::string> job_with_pages = job;
    job_with_pages.insert(job_with_pages.end(), {"--report", "page.html", "--table", "table.tsv"});
    // The whole result and table, from a job that is not interrupted.
    const ProcessResult whole_run = run_varandel(job_with_pages, dir.path());
    ASSERT_EQ(whole_run.status, 0) << whole_run.err;
    const std::string whole = read_file(dir.file("result.txt"));
    const std::string whole_table = read_file(dir.file("table.tsv"));
    const std::string previous = "the previous job's result\n";
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult timed = run_varandel(job, dir.path());
    const auto job_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(timed.status, 0);

    std::mt19937 random(20261212);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    int interrupted = 0;
    for (int round = 0; round < job_count(); ++round) {
        SCOPED_TRACE(round);
        dir.write("result.txt", previous);
        std::filesystem::remove(dir.file("job.log"));
        std::filesystem::remove(dir.file("page.html"));
        std::filesystem::remove(dir.file("table.tsv"));
        const bool pages = round % 2 == 1;
        StartedProcess p = start_varandel(pages ? job_with_pages : job, dir.path());
        // Anywhere from the start to a little after the job's usual end.
        std::this_thread::sleep_for(std::chrono::microseconds(
            random() % static_cast<unsigned>(job_time.count() * 5 / 4 + 1)));
        const int first = signals[random() % 3];
        kill(p.pid, first);
        if (random() % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            kill(p.pid, signals[random() % 3]);
        }
        const ProcessResult r = finish_varandel(p);
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        // An interrupted job may leave its checkpoint, whole, for the next round to resume
        // from; a finished one removes it.
        const bool checkpoint = names.erase("result.txt.ckpt") == 1;
        if (r.status == 0) {
            EXPECT_FALSE(checkpoint);
        }
        // The log is made after the handlers are set up and the settings are read: a signal
        // before it ends the job with no log (and, before the handlers, with no message).
        const bool log_made = names.erase("job.log") == 1;
        // The report and the table are whole or absent.
        const bool table_made = names.erase("table.tsv") == 1;
        const bool report_made = names.erase("page.html") == 1;
        if (table_made) {
            EXPECT_EQ(read_file(dir.file("table.tsv")), whole_table);
        }
        if (report_made) {
            const std::string page = read_file(dir.file("page.html"));
            EXPECT_EQ(page.substr(page.size() - std::min<std::size_t>(page.size(), 8)),
                      "</html>\n");
        }
        if (r.status == 0) {
            EXPECT_EQ(table_made && report_made, pages);
        }
        EXPECT_EQ(names, (std::set<std::string>{"data.txt", "map.txt", "result.txt"}))
            << "status " << r.status << ": " << r.err;
        if (r.status == 0) {
            EXPECT_TRUE(log_made);
        }
        const bool before_handlers = r.err.empty() && !log_made;
        const std::string result = read_file(dir.file("result.txt"));
        EXPECT_TRUE(result == previous || result == whole) << result.size() << " bytes";
        if (r.status == 0) {
            EXPECT_EQ(result, whole);
            continue;
        }
        ++interrupted;
        if (before_handlers) {
            EXPECT_EQ(result, previous);
            continue;
        }
        // Ended by one of the signals, with exactly one message that says what became of the
        // result.
        EXPECT_TRUE(r.status == 129 || r.status == 130 || r.status == 143) << r.status;
        const bool written = result == whole;
        std::string err = r.err;
        if (err.rfind("varandel: resuming from checkpoint", 0) == 0)
            err.erase(0, err.find('\n') + 1);
        const std::string::size_type line_end = err.find('\n');
        EXPECT_EQ(line_end, err.size() - 1) << err;
        EXPECT_EQ(err.rfind("varandel: interrupted by SIG", 0), 0u)
            << "status " << r.status << ": " << r.err << read_file(dir.file("job.log"));
        if (!written) {
            EXPECT_NE(r.err.find("result file not written"), std::string::npos) << r.err;
        }
        // Once the result is in place, a report or table still missing is named.
        if (r.err.find("the result file is complete") != std::string::npos && pages &&
            !report_made) {
            EXPECT_NE(r.err.find("the report file 'page.html'"), std::string::npos) << r.err;
        }
    }
    std::cout << interrupted << " of " << job_count() << " jobs interrupted\n";
}
