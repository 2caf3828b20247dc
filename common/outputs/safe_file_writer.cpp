#include "outputs/safe_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace varandel {

namespace {

int last_error() {
    return errno != 0 ? errno : EIO;
}

} // namespace

SafeFileWriter::SafeFileWriter(const std::string& path, TemporaryFiles* temporaries)
    : path_(path), target_(path), temporaries_(temporaries) {
    if (stat(path.c_str(), &old_) == 0) {
        if (S_ISDIR(old_.st_mode)) {
            fail(EISDIR);
            return;
        }
        if (!S_ISREG(old_.st_mode)) return; // a device, a pipe: written in place
        // Refused as opening it for writing would be, though a rename could replace it.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            fail(errno);
            return;
        }
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                             &std::free);
            if (!real) {
                fail(errno);
                return;
            }
            target_ = real.get();
        }
        existed_ = true;
    } else {
        if (errno != ENOENT) {
            fail(errno);
            return;
        }
        struct stat link {};
        // A dangling symbolic link: opening it creates the file it names, in whatever directory.
        if (lstat(path.c_str(), &link) == 0) return;
    }
    replace_ = true;

    // Next to the target, so the rename stays within one file system.
    const std::string base = target_ + ".tmp" + std::to_string(getpid());
    int fd = -1;
    for (int attempt = 0;; ++attempt) {
        temporary_ = attempt == 0 ? base : base + "-" + std::to_string(attempt);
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

SafeFileWriter::~SafeFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_) remove_temporary();
}

void SafeFileWriter::fail(int error) {
    if (error_ == 0) error_ = error;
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

int SafeFileWriter::check(const std::string& path) {
    struct stat st {};
    // A device or a pipe is not opened: opening a pipe would wait for its reader.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
    const SafeFileWriter probe(path);
    return probe.error();
}

} // namespace varandel
