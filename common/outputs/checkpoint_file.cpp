/*
 * Reads and writes a checkpoint file with POSIX calls: the header from its first 4 KiB at most,
 * the records after it through a buffer sliding over the file, and appends through a writer owning
 * one descriptor. read_checkpoint_header gives the header size that read_checkpoint_rows seeks
 * past. The valid_size returned fits reopen(path, valid_size), which cuts a torn tail away so that
 * new records follow the last valid one. Failures return errno values.
 */
#include "outputs/checkpoint_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace varandel {

namespace {

// Reads up to `size` bytes, fewer only at the end of the file; returns the count or -1.
ssize_t read_full(int fd, char* buffer, std::size_t size) {
    // Signals that interrupt a read are retried, and a 0 return is end of file, so the count falls
    // short of `size` only at the end.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Writes every byte, continuing after partial writes and retrying on EINTR; a write of 0 bytes
// gives EIO so the loop cannot spin.
int write_full(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

constexpr std::size_t header_limit = 4096;

} // namespace

CheckpointHeaderRead read_checkpoint_header(const std::string& path) {
    CheckpointHeaderRead r;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        r.error = errno;
        return r;
    }
    std::string text(header_limit, '\0');
    const ssize_t n = read_full(fd.get(), text.data(), text.size());
    if (n < 0) {
        r.error = errno;
        return r;
    }
    // Cutting to the count read keeps the zero fill out of what the parser sees when the file is
    // shorter than 4096 bytes.
    text.resize(static_cast<std::size_t>(n));
    r.parsed = parse_checkpoint_header(text);
    return r;
}

CheckpointRowsRead read_checkpoint_rows(const std::string& path, std::size_t header_size,
                                        std::int32_t nref, std::int32_t ntest,
                                        const std::function<void(const CheckpointRow&)>& take,
                                        const std::function<void(CheckpointUnit&&)>& take_unit) {
    CheckpointRowsRead r;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::lseek(fd.get(), static_cast<off_t>(header_size), SEEK_SET) < 0) {
        r.error = errno;
        return r;
    }
    r.valid_size = header_size;
    const std::size_t size = checkpoint_record_size(nref, ntest);
    // Read a mebibyte at a time; the records are taken from [at, got) of `buffer`.
    std::vector<char> buffer(std::max<std::size_t>(size, 1u << 20));
    std::size_t at = 0, got = 0;
    bool end = false;
    // Whether `bytes` bytes of the file from `at` are in the buffer, reading more where needed.
    const auto have = [&](std::size_t bytes) {
        if (got - at >= bytes) return true;
        if (end) return false;
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                  buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin());
        got -= at;
        at = 0;
        if (buffer.size() < bytes) buffer.resize(bytes);
        const ssize_t n = read_full(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            r.error = errno;
            return false;
        }
        got += static_cast<std::size_t>(n);
        end = got < buffer.size();
        return got - at >= bytes;
    };
    CheckpointRow row;
    row.ssq.resize(static_cast<std::size_t>(nref + 1));
    row.order.resize(static_cast<std::size_t>(ntest));
    CheckpointUnit unit;
    for (;;) {
        if (!have(4)) break;
        std::size_t record = size;
        const bool tagged = checkpoint_record_is_unit(std::string_view(buffer.data() + at, 4));
        // A tagged record's size is in its 8-byte head; a torn head or a payload over
        // checkpoint_unit_limit gives 0 and ends the reading.
        if (tagged) record = have(8) ? checkpoint_unit_size({buffer.data() + at, 8}) : 0;
        if (record == 0 || !have(record)) break;
        const std::string_view bytes(buffer.data() + at, record);
        // The first checksum mismatch ends the reading: later records, valid or not, are not
        // taken.
        if (tagged ? !read_checkpoint_unit(bytes, unit) : !read_checkpoint_record(bytes, row))
            break;
        if (!tagged)
            take(row);
        else if (take_unit)
            take_unit(std::move(unit));
        // Tagged records count here even when take_unit is empty and they are skipped.
        ++r.rows;
        r.valid_size += record;
        at += record;
    }
    if (r.error != 0) return r;
    // Bytes left in the buffer, or a file not read to its end, mean a torn or damaged tail.
    r.dropped = got > at || !end;
    return r;
}

CheckpointWriter::~CheckpointWriter() {
    if (fd_ >= 0) ::close(fd_);
}

CheckpointWriter::CheckpointWriter(CheckpointWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

CheckpointWriter& CheckpointWriter::operator=(CheckpointWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int CheckpointWriter::reopen(const std::string& path, std::uint64_t valid_size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    // With O_APPEND every write lands at the current end, so after this cut appends follow the
    // last valid record; on failure the writer keeps its old file.
    if (::ftruncate(fd, static_cast<off_t>(valid_size)) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return 0;
}

int CheckpointWriter::reopen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return 0;
}

int CheckpointWriter::append(std::string_view bytes) {
    return fd_ < 0 ? EBADF : write_full(fd_, bytes);
}

int CheckpointWriter::sync() {
    return fd_ < 0 ? EBADF : ::fdatasync(fd_) == 0 ? 0 : errno;
}

int remove_checkpoint(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace varandel
