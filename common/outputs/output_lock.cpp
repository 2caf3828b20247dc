#include "outputs/output_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "outputs/link_target.h"

namespace varandel {

int lock_output(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // the whole file, as it grows too
    int result = fcntl(fd, F_OFD_SETLK, &lock);
    if (result != 0 && errno == EINVAL) result = fcntl(fd, F_SETLK, &lock);
    if (result == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : 0;
}

OutputLock::OutputLock(const std::string& path) {
    const LinkTarget target = link_target(path);
    if (target.error != 0) return;
    struct stat st {};
    if (stat(target.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Opened for writing, as a write lock needs, but never written: the file is replaced whole.
    // A file that cannot be opened so is refused later by the writer's own check.
    fd_ = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return;
    busy_ = lock_output(fd_) == EWOULDBLOCK;
}

bool OutputLock::holds(const std::string& path) const {
    if (fd_ < 0 || busy_) return false;
    const LinkTarget target = link_target(path);
    struct stat held {
    }, now{};
    return target.error == 0 && fstat(fd_, &held) == 0 && stat(target.path.c_str(), &now) == 0 &&
           held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

OutputLock::~OutputLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace varandel
