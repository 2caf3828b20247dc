// Writing the result file (its layout: outputs/result_lines.h; the safe replacement:
// outputs/safe_file_writer.h), with the interrupt handler told what becomes of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/output_lock.h"
#include "outputs/result_lines.h"

namespace varandel {

// Writes the result lines of `tables` as the file `path`, each line laid out as it is written.
// A file that cannot be created or written throws RunStop(exit_input_error) naming the path and
// the reason; the previous file, if any, then stays as it was.
void write_result_file(const std::string& path, const ResultTables& tables, std::int32_t n,
                       std::int32_t nref);

// The same for lines already laid out, each ended by a line feed in the file.
void write_result_file(const std::string& path, const std::vector<std::string>& lines);

// Locks an existing result file for this job; one that another job holds throws
// RunStop(exit_input_error). Taken before check_result_path, which clears stale temporaries.
std::unique_ptr<OutputLock> lock_result_path(const std::string& path);

// Checks, before the evaluation starts, that write_result_file can write `path` later.
// Throws RunStop(exit_input_error) with the message write_result_file would give.
void check_result_path(const std::string& path);

} // namespace varandel
