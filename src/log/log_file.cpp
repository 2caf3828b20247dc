#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/console_text.h"
#include "console/run_stop.h"
#include "outputs/output_lock.h"
#include "text/text_output.h"

namespace varandel {

JobLogFile::JobLogFile(const std::string& path) : path_(path) {
    // Emptied only once it is locked: the log of a job that is still running stays as it is.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("cannot create", errno);
    if (lock_output(fd_) != 0) {
        ::close(fd_);
        throw RunStop(exit_input_error, output_in_use_message("log file", path));
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
        const int error = errno;
        ::close(fd_);
        fail("cannot create", error);
    }
}

JobLogFile::~JobLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void JobLogFile::line(const std::string& text) {
    append(text + '\n');
}

void JobLogFile::free_form(const std::vector<std::string>& items) {
    append(free_form_text(items));
}

void JobLogFile::close() {
    const int fd = fd_;
    fd_ = -1;
    // Writes to a log whose name is gone (its directory removed meanwhile) all succeed, and the
    // lines would be lost without a word.
    struct stat st {};
    const bool removed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
    if (::close(fd) != 0) fail("cannot write", errno);
    if (removed)
        throw RunStop(exit_input_error, "varandel: the log file '" + path_ +
                                            "' was removed while the job ran (its lines are " +
                                            "lost); the result file is complete");
}

void JobLogFile::append(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            const int error = n < 0 ? errno : ENOSPC;
            // Where the cut fails too (a pipe, a device) the failure is reported all the same.
            const bool cut = done == 0 || ::ftruncate(fd_, static_cast<off_t>(size_)) == 0;
            (void)cut;
            fail("cannot write", error);
        }
    }
    size_ += static_cast<long long>(text.size());
}

void JobLogFile::fail(const char* what, int error) const {
    throw RunStop(exit_input_error, std::string("varandel: ") + what + " log file '" + path_ +
                                        "': " + std::strerror(error != 0 ? error : EIO));
}

} // namespace varandel
