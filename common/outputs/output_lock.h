// Advisory locks on the output files, so that a second job writing the same log or result file
// is refused instead of the two mixing their lines.
//
// The locks are open file description locks (fcntl F_OFD_SETLK, or classic F_SETLK where the
// system lacks them) on the whole file: the kernel drops them when the process ends, however it
// ends, so no stale lock is ever left. They work on local file systems and on NFSv4 (and on
// NFSv3 with its lock daemon); where the file system cannot lock, the job runs unlocked.
// Only regular files are locked: a device or a pipe (/dev/null, /dev/stdout) may be shared.
#pragma once

#include <string>

namespace varandel {

// Takes the write lock on the open file `fd` (opened for writing). 0: locked, or not a regular
// file, or the file system cannot lock; EWOULDBLOCK: another process holds it.
int lock_output(int fd);

// The lock on an existing regular file at `path` (links followed), held while this lives; for
// a path where nothing exists yet there is nothing to lock.
class OutputLock {
  public:
    explicit OutputLock(const std::string& path);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    // Another process holds the lock.
    bool busy() const { return busy_; }
    // This lock is held and is on the file now at `path` (links followed): no other file has
    // replaced it there.
    bool holds(const std::string& path) const;

  private:
    int fd_ = -1;
    bool busy_ = false;
};

} // namespace varandel
