#include "io/load_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varandel {

namespace {

InputError failure(InputError::Kind kind, const std::string& path, std::string_view role,
                   int error) {
    InputError e;
    e.kind = kind;
    e.file = path;
    e.role = std::string(role);
    e.reason = error != 0 ? std::string(std::strerror(error)) : std::string("unknown reason");
    return e;
}

} // namespace

InputResult<std::string> load_file(const std::string& path, std::string_view role) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(InputError::Kind::cannot_open, path, role, errno);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return failure(InputError::Kind::cannot_read, path, role, error);
    }
    ::close(fd);
    return text;
}

} // namespace varandel
