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
    if (link.error == 0 && link.path != path) names.push_back(link.path);
    return names;
}

} // namespace

bool same_file(const std::string& a_path, const std::string& b_path) {
    const LinkTarget a_link = link_target(a_path), b_link = link_target(b_path);
    const std::string& a = a_link.error == 0 ? a_link.path : a_path;
    const std::string& b = b_link.error == 0 ? b_link.path : b_path;
    std::error_code ec;
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
        return std::filesystem::is_regular_file(a, ec) && std::filesystem::equivalent(a, b, ec);
    const auto normal = [&ec](const std::string& p) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    };
    const auto normal_a = normal(a);
    if (ec) return false;
    const auto normal_b = normal(b);
    return !ec && normal_a == normal_b;
}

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
        if (file.path.empty()) continue;
        if (same_file(file.path, checkpoint))
            refuse(file,
                   "is where the job keeps the checkpoint of its result file '" + s.resultfile +
                       "'",
                   "rename the file or give the job another result file");
        for (const OwnOutput& output : outputs) {
            const LinkTarget target = link_target(output.path);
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
