// The job's log entries at the stages of the run: its start, the configuration echo with the
// marker names and the uniform-marker warning, and its end with the summary.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "correlation/get_seed.h"
#include "log/log_file.h"
#include "log/log_lines.h"
#include "tables/table.h"

namespace varandel {

// Writes "Starting job:" with the time it returns.
LocalTime log_job_start(JobLogFile& log);

// Writes the configuration, the marker names of HEADER, and the warning about the markers of
// RAWDATA that have one value on every line; returns those markers (uniform_markers).
std::vector<bool> log_job_configuration(JobLogFile& log, const LogConfig& config,
                                        const Table<std::string>& HEADER,
                                        const Table<float>& RAWDATA);

// Writes the end stamp and the elapsed time since `start`, closes the log, and writes the
// summary line for `threads` threads on `console`.
void log_job_end(JobLogFile& log, const LocalTime& start, std::int32_t threads,
                 std::ostream& console);

} // namespace varandel
