// Reading an input file into memory, once: the readers then work on its text, so a pipe, a FIFO
// or a process substitution (/dev/fd/N) serves as well as a regular file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/input_error.h"

namespace varandel {

// What the loader refuses while it reads, before the rest of the file is read.
struct LoadRules {
    // A NUL byte is reported as soon as it is read (a binary file, /dev/zero), at its line.
    bool text_only = false;
    // The most bytes the file may hold: more cannot be kept in memory (an endless stream).
    std::uint64_t max_bytes = UINT64_MAX;
};

// The whole contents of `path`, or a cannot_open / cannot_read error that names the file, its
// `role` ("data file", "mapping file") and the system's reason, or a content error for what the
// rules refuse.
InputResult<std::string> load_file(const std::string& path, std::string_view role,
                                   const LoadRules& rules = {});

} // namespace varandel
