/*
 * Resolves a path's symbolic links by hand with lstat and readlink, so a dangling link still
 * yields where it points. same_file builds on that to compare two paths by file identity or by
 * normalised name.
 */
#include "outputs/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace varandel {

LinkTarget link_target(const std::string& path) {
    LinkTarget t{path, 0};
    // The system's own limit on links followed in one lookup.
    for (int followed = 0; followed <= 40; ++followed) {
        struct stat st {};
        if (lstat(t.path.c_str(), &st) != 0) {
            // A missing name ends the walk with no error: it is where a dangling link leads.
            if (errno != ENOENT) t.error = errno;
            return t;
        }
        if (!S_ISLNK(st.st_mode)) return t;
        // A link's size is its target's length; where it reads 0, 255 bytes are allowed.
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(t.path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            t.error = errno;
            return t;
        }
        const std::string next(buffer.data(), static_cast<std::size_t>(n));
        if (next.empty()) {
            t.error = ENOENT;
            return t;
        }
        if (next.front() == '/') {
            t.path = next;
        } else {
            // A relative target is taken from the link's directory: link out/log to x.txt gives
            // out/x.txt.
            const std::size_t slash = t.path.rfind('/');
            t.path = slash == std::string::npos ? next : t.path.substr(0, slash + 1) + next;
        }
    }
    t.error = ELOOP;
    return t;
}

bool same_file(const std::string& a_path, const std::string& b_path) {
    const LinkTarget a_link = link_target(a_path), b_link = link_target(b_path);
    const std::string& a = a_link.error == 0 ? a_link.path : a_path;
    const std::string& b = b_link.error == 0 ? b_link.path : b_path;
    std::error_code ec;
    // Existing paths must be one regular file, so /dev/stdout given for both counts as different.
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

} // namespace varandel
