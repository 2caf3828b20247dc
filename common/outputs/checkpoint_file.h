// The checkpoint on disk: its header read before the job's tables exist, its rows read into
// them, and new rows appended and synced while the job runs. Failures are returned as the
// system's error numbers; the caller decides what they mean for the job.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "outputs/checkpoint.h"

namespace varandel {

// The header of the checkpoint at `path`; `error` is the errno of a failed open or read
// (ENOENT: there is none).
struct CheckpointHeaderRead {
    int error = 0;
    ParsedCheckpointHeader parsed;
};
CheckpointHeaderRead read_checkpoint_header(const std::string& path);

// The records after the header of `header_size` bytes, each valid one handed in file order to
// `take` (a combination's row) or to `take_unit` (a tagged record; skipped when not given), up to
// the end or the first record that is torn or damaged.
struct CheckpointRowsRead {
    int error = 0;
    std::int64_t rows = 0;        // valid records read, tagged ones included
    std::uint64_t valid_size = 0; // bytes of the header and the valid records
    bool dropped = false;         // bytes after the last valid record were left out
};
CheckpointRowsRead
read_checkpoint_rows(const std::string& path, std::size_t header_size, std::int32_t nref,
                     std::int32_t ntest, const std::function<void(const CheckpointRow&)>& take,
                     const std::function<void(CheckpointUnit&&)>& take_unit = {});

// Appends records to a checkpoint. Closed when destroyed; the file stays.
class CheckpointWriter {
  public:
    CheckpointWriter() = default;
    ~CheckpointWriter();
    CheckpointWriter(CheckpointWriter&& other) noexcept;
    CheckpointWriter& operator=(CheckpointWriter&& other) noexcept;

    // The existing checkpoint (a new one is written whole with its header by the safe file
    // writer), cut to its first `valid_size` bytes. Returns 0 or the error.
    int reopen(const std::string& path, std::uint64_t valid_size);
    // Opens the checkpoint to append after all it holds. Returns 0 or the error.
    int reopen(const std::string& path);
    // Appends `bytes` whole (0 or the error); sync() puts them on the disk.
    int append(std::string_view bytes);
    int sync();
    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Removes the checkpoint; 0, or the error (ENOENT when there was none).
int remove_checkpoint(const std::string& path);

} // namespace varandel
