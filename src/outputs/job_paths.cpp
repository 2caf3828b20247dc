/*
 * Checks the paths named on the command line against the files the job makes by itself. A named
 * file is refused when it is the same file as the result file's checkpoint, or when its path, or
 * for a link the name it ends in, is a temporary name of any output: the result file, the
 * checkpoint, and the report and table when given, each taken through link_target first. The first
 * conflict throws RunStop with exit_usage_error.
 */
#include "outputs/job_paths.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "console/run_stop.h"
#include "long_jobs/job_checkpoint.h"
#include "outputs/link_target.h"
#include "outputs/safe_file_writer.h"

namespace varandel {

namespace {

struct NamedFile {
    // A reference to the settings' string, so a NamedFile lives only while the settings do.
    const std::string& path;
    std::string_view role;
};

// What the job writes through temporary files of its own, and how a message calls it.
struct OwnOutput {
    std::string path;
    std::string what;
};

[[noreturn]] void refuse(const NamedFile& file, const std::string& why, std::string_view remedy) {
    throw RunStop(exit_usage_error, "varandel: the " + std::string(file.role) + " '" + file.path +
                                        "' " + why + "; " + std::string(remedy));
}

// The path and, where it is a link, the name it ends in: the clean-up would remove either.
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names{path};
    const LinkTarget link = link_target(path);
    // Only a resolved link that ends in another name adds a second name.
    if (link.error == 0 && link.path != path) names.push_back(link.path);
    return names;
}

} // namespace

void check_job_paths(const JobSettings& s) {
    const NamedFile named[] = {{s.infile, "data file"},       {s.mapfile, "mapping file"},
                               {s.resultfile, "result file"}, {s.logfile, "log file"},
                               {s.report, "report file"},     {s.table, "table file"}};
    const std::string checkpoint = checkpoint_path(s.resultfile);
    std::vector<OwnOutput> outputs = {{s.resultfile, "the result file '" + s.resultfile + "'"},
                                      {checkpoint, "the checkpoint '" + checkpoint + "'"}};
    if (!s.report.empty()) outputs.push_back({s.report, "the report file '" + s.report + "'"});
    if (!s.table.empty()) outputs.push_back({s.table, "the table file '" + s.table + "'"});

    for (const NamedFile& file : named) {
        // Optional files left unset, such as an empty report or table path, are skipped.
        if (file.path.empty()) continue;
        if (same_file(file.path, checkpoint))
            refuse(file,
                   "is where the job keeps the checkpoint of its result file '" + s.resultfile +
                       "'",
                   "rename the file or give the job another result file");
        for (const OwnOutput& output : outputs) {
            const LinkTarget target = link_target(output.path);
            // An output whose link cannot be resolved is not checked for temporary names.
            if (target.error != 0) continue;
            for (const std::string& name : names_of(file.path))
                if (SafeFileWriter::is_temporary_name(target.path, name))
                    refuse(file,
                           "has the name of a temporary file of " + output.what +
                               ", which the job removes once its process is gone",
                           "rename the file or give the job another output file");
        }
    }
}

} // namespace varandel
