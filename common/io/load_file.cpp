/*
 * Reads a file into one string with POSIX open and read in 64 KiB blocks, so pipes and other
 * streams work as well as regular files. Reading stops early at a NUL byte or at the size limit
 * when the LoadRules ask for it. Every return after a successful open closes the descriptor. A
 * failure to open or read becomes an error that carries the role and the strerror text, and a
 * refusal becomes a content error placed at a line.
 */
#include "io/load_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/input_file.h"

namespace varandel {

namespace {

InputError failure(InputError::Kind kind, const std::string& path, std::string_view role,
                   int error) {
    InputError e;
    e.kind = kind;
    e.file = path;
    e.role = std::string(role);
    // An errno of 0 gives "unknown reason" instead of the system text.
    e.reason = error != 0 ? std::string(std::strerror(error)) : std::string("unknown reason");
    return e;
}

// Line number (from 1) of the byte at `at`.
std::int64_t line_at(const std::string& text, std::size_t at) {
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
}

InputError too_large(const std::string& text, const std::string& path, std::uint64_t max_bytes) {
    const std::string mib = std::to_string(max_bytes / (1024 * 1024));
    // The length of the text after the last LF is the unfinished line that was being read when the
    // limit was hit.
    const std::size_t line_start = text.rfind('\n');
    const std::size_t line_length =
        line_start == std::string::npos ? text.size() : text.size() - line_start - 1;
    return content_error(
        path, line_at(text, text.size()), 0,
        line_length * 2 > max_bytes
            ? "a line of more than " + mib + " MiB: longer than this machine's memory can hold"
            : "the file holds more than " + mib + " MiB: more than this machine's memory can hold");
}

} // namespace

InputResult<std::string> load_file(const std::string& path, std::string_view role,
                                   const LoadRules& rules) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(InputError::Kind::cannot_open, path, role, errno);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            const std::size_t block = static_cast<std::size_t>(got);
            if (rules.text_only) {
                if (const void* nul = std::memchr(buffer, '\0', block)) {
                    // The bytes before the NUL are appended first, so line_at counts the LFs up to
                    // the NUL and names the NUL's own line.
                    text.append(buffer,
                                static_cast<std::size_t>(static_cast<const char*>(nul) - buffer));
                    ::close(fd);
                    return nul_byte_error(path, line_at(text, text.size()));
                }
            }
            // The limit is checked before appending, so the text never grows past max_bytes. A
            // block that would cross the limit is refused whole, even when part of it would fit.
            if (text.size() + block > rules.max_bytes) {
                ::close(fd);
                return too_large(text, path, rules.max_bytes);
            }
            text.append(buffer, block);
            continue;
        }
        if (got == 0) break;
        // A read interrupted by a signal is simply retried.
        if (errno == EINTR) continue;
        // errno is saved because close could overwrite it.
        const int error = errno;
        ::close(fd);
        return failure(InputError::Kind::cannot_read, path, role, error);
    }
    ::close(fd);
    return text;
}

} // namespace varandel
