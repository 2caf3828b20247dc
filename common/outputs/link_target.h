// Where a path's symbolic links lead, dangling ones included, and whether two paths name one file.
#pragma once

#include <string>

namespace varandel {

struct LinkTarget {
    std::string path; // the path itself when it is no link; valid only when error is 0
    int error = 0;    // an errno value: ELOOP for a cycle, or what lstat and readlink met
};

// Follows the symbolic links that `path` names, one after the other, to the first name that is
// not a link: an existing file or directory, or a name that does not exist (where a dangling
// link points). Directories along the way are left to the system, so the result may hold links
// in its directory part, as `path` may.
LinkTarget link_target(const std::string& path);

// True when both paths name one regular file (links followed, dangling ones too, and hard links
// by identity), or, where one does not exist yet, the same normalised path. A device or a pipe
// (/dev/stdout for both outputs) may be shared.
bool same_file(const std::string& a_path, const std::string& b_path);

} // namespace varandel
