/*
 * Runs one table case from start to end: the shared inputs, overridden by the case's own files,
 * are written to a fresh directory and its setup runs. The program is then started there and its
 * status, console, standard error, masked log and result are compared. Last come the directory's
 * final listing and each input's content.
 */
#include "job_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace varandel::testing {

namespace {

// A set, so the listing compares without regard to directory order.
std::set<std::string> listing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

bool check_job_case(const JobCase& c, const std::map<std::string, std::string>& inputs) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::map<std::string, std::string> files = inputs;
    for (const auto& [name, content] : c.files) files[name] = content;
    for (const auto& [name, content] : files) dir.write(name, content);
    if (c.setup) c.setup(dir);
    // Taken after setup, so anything setup creates counts as expected.
    std::set<std::string> expected_files = listing(dir);
    for (const std::string& name : c.left) expected_files.insert(name);
    for (const std::string& name : c.removed) expected_files.erase(name);

    StartOptions options;
    options.unprivileged = c.unprivileged;
    options.env = c.env;
    StartedProcess process = start_varandel(c.args, dir.path(), options);
    const auto r = finish_varandel(process);
    // Returns before any expectation, so a case with no unprivileged user records no failures.
    if (c.unprivileged && r.status == cannot_drop_root) return false;

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask(r.out), c.console);
    EXPECT_EQ(r.err, c.error);
    if (c.log) {
        expected_files.insert("job.log");
        EXPECT_EQ(mask(read_file(dir.file("job.log"))), *c.log);
    }
    if (c.result) {
        expected_files.insert("result.txt");
        EXPECT_EQ(read_file(dir.file("result.txt")), *c.result);
    }
    // No result file after a failure, no temporary file ever, and the inputs untouched.
    EXPECT_EQ(listing(dir), expected_files);
    // Removed inputs are no longer there to read.
    for (const auto& [name, content] : files)
        if (!c.removed.contains(name)) {
            EXPECT_EQ(read_file(dir.file(name)), content) << name;
        }
    return true;
}

} // namespace varandel::testing
