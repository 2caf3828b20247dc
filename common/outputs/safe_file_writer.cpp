#include "outputs/safe_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>

#include "outputs/link_target.h"

namespace varandel {

namespace {

int last_error() {
    return errno != 0 ? errno : EIO;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Room kept in a file name for ".tmp", a pid, the host (at most 64 bytes) and the token.
constexpr std::size_t suffix_room = 4 + 10 + 1 + 64 + 1 + 8;

constexpr std::size_t token_length = 8;

bool hex_digits(std::string_view text) {
    return text.size() == token_length &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

// The start of every temporary name of `target`: its file name, shortened where a suffix would
// not fit, and ".tmp".
std::string SafeFileWriter::temporary_prefix(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(start);
    long most = pathconf(directory_of(target).c_str(), _PC_NAME_MAX);
    if (most <= 0) most = 255;
    const std::size_t keep = static_cast<std::size_t>(most) > suffix_room
                                 ? static_cast<std::size_t>(most) - suffix_room
                                 : 1;
    if (name.size() + suffix_room > static_cast<std::size_t>(most)) name.resize(keep);
    return target.substr(0, start).append(name).append(".tmp");
}

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The marks of a temporary file name of `name_start` (the prefix's file name part): its
// process, host and token; none (pid 0) when `name` is no such name.
TemporaryMark temporary_mark(std::string_view name, std::string_view name_start) {
    if (!name.starts_with(name_start)) return {};
    const std::string_view rest = name.substr(name_start.size());
    const std::size_t first = rest.find('.'), last = rest.rfind('.');
    if (first == std::string_view::npos || last == first) return {};
    const std::string_view pid_text = rest.substr(0, first);
    const std::string_view host = rest.substr(first + 1, last - first - 1);
    const std::string_view token = rest.substr(last + 1);
    if (!all_digits(pid_text) || pid_text.size() > 9 || host.empty() || !hex_digits(token))
        return {};
    return {std::stol(std::string(pid_text)), std::string(host), std::string(token)};
}

std::string file_name_part(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Temporary files of `target` whose process is gone (killed by SIGKILL, or by a power cut) stay
// until someone removes them: the next writer of the same target does.
void remove_stale_temporaries(const std::string& target) {
    const std::string prefix = SafeFileWriter::temporary_prefix(target);
    const std::string directory = directory_of(prefix);
    const std::string name_start = file_name_part(prefix);
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    const std::string host = SafeFileWriter::this_host();
    while (const dirent* entry = readdir(dir)) {
        // Only a file this host's process made, and only once that process is gone: a name
        // without the marks may be a user's file, and another host's process (a shared file
        // system) cannot be looked up here.
        const TemporaryMark mark = temporary_mark(entry->d_name, name_start);
        if (mark.pid <= 0 || mark.host != host || mark.pid == getpid()) continue;
        if (kill(static_cast<pid_t>(mark.pid), 0) == 0 || errno != ESRCH) continue;
        ::unlink(std::string(directory).append("/").append(entry->d_name).c_str());
    }
    closedir(dir);
}

} // namespace

bool SafeFileWriter::is_temporary_name(const std::string& target, const std::string& path) {
    const std::string prefix = temporary_prefix(target);
    if (temporary_mark(file_name_part(path), file_name_part(prefix)).pid <= 0) return false;
    struct stat a {
    }, b{};
    return stat(directory_of(prefix).c_str(), &a) == 0 &&
           stat(directory_of(path).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool sticky_allows_replace(const struct stat& dir, const struct stat& file, uid_t uid) {
    return (dir.st_mode & S_ISVTX) == 0 || uid == 0 || file.st_uid == uid || dir.st_uid == uid;
}

std::string SafeFileWriter::this_host() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host(name);
    host.resize(std::min<std::size_t>(host.size(), 64));
    // Dots separate the marks, and a slash could not stand in a file name.
    for (char& c : host)
        if (c == '.' || c == '/') c = '-';
    return host;
}

std::string SafeFileWriter::new_token() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::uint32_t value = random();
    std::string token(token_length, '0');
    for (char& c : token) {
        c = digits[value & 15];
        value >>= 4;
    }
    return token;
}

std::string SafeFileWriter::temporary_name(const std::string& target, const TemporaryMark& mark) {
    return temporary_prefix(target) + std::to_string(mark.pid) + "." + mark.host + "." + mark.token;
}

SafeFileWriter::SafeFileWriter(const std::string& path, TemporaryFiles* temporaries)
    : path_(path), target_(path), temporaries_(temporaries) {
    // Links are followed to the name they end in, existing or not: a dangling link is replaced
    // through a temporary file next to where it points, like any other target.
    const LinkTarget link = link_target(path);
    if (link.error != 0) {
        fail(link.error);
        return;
    }
    target_ = link.path;
    if (stat(target_.c_str(), &old_) == 0) {
        if (S_ISDIR(old_.st_mode)) {
            fail(EISDIR);
            return;
        }
        if (!S_ISREG(old_.st_mode)) return; // a device, a pipe: written in place
        // Refused as opening it for writing would be, though a rename could replace it.
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            fail(errno);
            return;
        }
        existed_ = true;
    } else if (errno != ENOENT) {
        fail(errno);
        return;
    }
    replace_ = true;
    const std::string directory = directory_of(target_);
    if (!may_replace_in_directory(directory)) return;
    remove_stale_temporaries(target_);

    // Next to the target, so the rename stays within one file system.
    int fd = -1;
    const std::string host = this_host();
    for (int attempt = 0;; ++attempt) {
        temporary_ = temporary_name(target_, {static_cast<long>(getpid()), host, new_token()});
        if (temporaries_ != nullptr) slot_ = temporaries_->remember(temporary_);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        const int error = errno;
        if (temporaries_ != nullptr && slot_ >= 0) temporaries_->forget(slot_);
        slot_ = -1;
        temporary_.clear();
        if (error != EEXIST || attempt == 100) {
            fail(error);
            return;
        }
    }
    if (existed_) {
        // Not worth failing the job for either.
        const bool owner_kept = fchown(fd, old_.st_uid, old_.st_gid) == 0;
        const bool mode_kept = fchmod(fd, old_.st_mode & 07777) == 0;
        (void)owner_kept;
        (void)mode_kept;
    }
    errno = 0;
    file_ = fdopen(fd, "w");
    if (file_ == nullptr) {
        const int error = last_error();
        ::close(fd);
        fail(error);
    }
}

// What the final rename needs of the directory: that it exists, takes new entries and, where it
// is sticky, lets this user replace the file.
bool SafeFileWriter::may_replace_in_directory(const std::string& directory) {
    struct stat dir {};
    if (stat(directory.c_str(), &dir) != 0) {
        fail(errno);
        return false;
    }
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        fail_in_directory(errno, directory, "does not take new files");
        return false;
    }
    if (existed_ && !sticky_allows_replace(dir, old_, geteuid())) {
        fail_in_directory(EPERM, directory, "is sticky and the file is another user's");
        return false;
    }
    return true;
}

SafeFileWriter::~SafeFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) remove_temporary();
}

void SafeFileWriter::fail(int error) {
    if (error_ == 0) error_ = error;
}

void SafeFileWriter::fail_in_directory(int error, const std::string& directory, const char* why) {
    if (error_ != 0) return;
    error_ = error;
    error_where_ = std::string("the directory '").append(directory).append("' ").append(why);
}

std::string SafeFileWriter::error_text() const {
    if (error_ == 0) return {};
    const std::string reason = std::strerror(error_);
    return error_where_.empty() ? reason : std::string(error_where_).append(": ").append(reason);
}

void SafeFileWriter::remove_temporary() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    if (temporaries_ != nullptr && slot_ >= 0) temporaries_->forget(slot_);
    slot_ = -1;
    temporary_.clear();
}

void SafeFileWriter::open_in_place() {
    errno = 0;
    file_ = std::fopen(path_.c_str(), "w");
    if (file_ == nullptr) fail(last_error());
}

void SafeFileWriter::write(std::string_view text) {
    if (error_ != 0) return;
    if (file_ == nullptr && !replace_) open_in_place();
    if (file_ == nullptr) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(last_error());
}

int SafeFileWriter::commit() {
    if (error_ == 0 && file_ == nullptr && !replace_) open_in_place();
    if (error_ != 0 || file_ == nullptr) return error_ != 0 ? error_ : EIO;
    // Buffered write errors (a full disk) surface only when the buffer is flushed.
    errno = 0;
    if (std::fflush(file_) != 0) fail(last_error());
    // The data must be on the disk before the rename makes it the file.
    if (replace_ && error_ == 0 && fsync(fileno(file_)) != 0) fail(errno);
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) fail(last_error());
    if (error_ != 0) return error_;
    if (replace_) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            fail(errno);
            return error_;
        }
        temporary_.clear();
        if (temporaries_ != nullptr && slot_ >= 0) temporaries_->forget(slot_);
        slot_ = -1;
    }
    committed_ = true;
    return 0;
}

int SafeFileWriter::check(const std::string& path, std::string* error_text,
                          TemporaryFiles* temporaries) {
    struct stat st {};
    // A device or a pipe is not opened: opening a pipe would wait for its reader.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
    const SafeFileWriter probe(path, temporaries);
    if (error_text != nullptr) *error_text = probe.error_text();
    return probe.error();
}

} // namespace varandel
