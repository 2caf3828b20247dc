// Reading an input file into memory, once: the readers then work on its text, so a pipe, a FIFO
// or a process substitution (/dev/fd/N) serves as well as a regular file.
#pragma once

#include <string>
#include <string_view>

#include "io/input_error.h"

namespace varandel {

// The whole contents of `path`, or a cannot_open / cannot_read error that names the file, its
// `role` ("data file", "mapping file") and the system's reason.
InputResult<std::string> load_file(const std::string& path, std::string_view role);

} // namespace varandel
