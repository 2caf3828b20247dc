// End-to-end cases in a table: one input and everything the job must do with it, run through
// the built program in a fresh directory.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "expected_log.h"
#include "test_support.h"

namespace varandel::testing {

// A clean job of 5 markers (nref 2, z 2: 10 combinations) that cases start from or compare with.
inline const std::string clean_data = "A\tB\tC\tD\tE\n"
                                      "1.5\t2\t0\t4\t3.25\n"
                                      "2\t3.5\t1\t5\t1\n"
                                      "3\t1\t2.5\t7\t2\n"
                                      "4\t5\t6\t1\t0.5\n"
                                      "2.5\t4\t3\t2\t6\n";
inline const std::string clean_map = "Y\tN\t1\t2\t3\t4\t5\n";
inline const std::string clean_result = "0.522477\t1\t2\t3\t4\t5\t1\t3\t2\n"
                                        "0.214593\t3\t2\t1\t4\t5\t1\t3\t2\n"
                                        "0.135662\t4\t2\t1\t3\t5\t3\t1\t2\n"
                                        "0.846558\t5\t2\t1\t3\t4\t1\t2\t3\n"
                                        "0.646210\t1\t3\t2\t4\t5\t1\t3\t2\n"
                                        "1.284020\t1\t4\t2\t3\t5\t1\t2\t3\n"
                                        "1.779513\t1\t5\t2\t3\t4\t1\t3\t2\n"
                                        "1.154982\t3\t4\t1\t2\t5\t3\t1\t2\n"
                                        "1.413511\t3\t5\t1\t2\t4\t1\t2\t3\n"
                                        "0.013216\t4\t5\t1\t2\t3\t1\t3\t2\n";

// One input and everything the job must do with it. The defaults are those of a job that stops
// on its input with exit status 1 after the log's first line, leaving no result file.
struct JobCase {
    explicit JobCase(std::string what) : name(std::move(what)) {}
    JobCase& file(const std::string& file_name, std::string content) {
        files[file_name] = std::move(content);
        return *this;
    }
    JobCase& run(std::vector<std::string> arguments) {
        args = std::move(arguments);
        return *this;
    }
    JobCase& before(std::function<void(const TempDir&)> f) {
        setup = std::move(f);
        return *this;
    }
    // NAME=value entries added to the program's environment.
    JobCase& environment(std::string entry) {
        env.push_back(std::move(entry));
        return *this;
    }
    JobCase& as_nobody() {
        unprivileged = true;
        return *this;
    }
    JobCase& exits(int exit_status) {
        status = exit_status;
        return *this;
    }
    JobCase& prints(std::string lines) {
        console = std::move(lines);
        return *this;
    }
    JobCase& reports(std::string message) {
        error = std::move(message);
        return *this;
    }
    // Files the job leaves besides the log and the result (a link's target), or removes.
    JobCase& leaves(const std::string& file_name) {
        left.insert(file_name);
        return *this;
    }
    JobCase& removes(const std::string& file_name) {
        removed.insert(file_name);
        return *this;
    }
    JobCase& no_log() {
        log.reset();
        return *this;
    }
    // A job that runs to its end with this log and result file.
    JobCase& succeeds(std::string full_log, std::string result_file) {
        status = 0;
        console = masked_summary;
        log = std::move(full_log);
        result = std::move(result_file);
        return *this;
    }

    std::string name;
    std::map<std::string, std::string> files; // replace or add to the inputs
    std::vector<std::string> args = {"data.txt", "map.txt", "result.txt", "job.log",
                                     "10",       "2",       "2",          "1"};
    std::function<void(const TempDir&)> setup; // directories, permissions
    bool unprivileged = false;
    std::vector<std::string> env;
    int status = 1;
    std::string console;
    std::string error;
    std::optional<std::string> log = masked_start; // masked; none: no log file
    std::optional<std::string> result;             // none: no result file
    std::set<std::string> left, removed;
};

// Runs one case in a directory that holds `inputs`, replaced or added to by the case's files:
// the exact console, standard error, exit status and masked log, the result file, and that no
// other file is left behind and no input changed. False when the case needs an unprivileged
// user that cannot be had.
bool check_job_case(const JobCase& c, const std::map<std::string, std::string>& inputs);

} // namespace varandel::testing
