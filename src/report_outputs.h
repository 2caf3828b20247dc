// The outputs a user asks for besides the result file: the ranked table (--table) and the
// report page (--report).
#pragma once

#include <cstdint>
#include <vector>

#include "correlation/get_seed.h"
#include "io/map_tma_data_file.h"
#include "job_settings.h"
#include "outputs/result_tables.h"
#include "tables/table.h"

namespace varandel {

// What the job knows when its result file is written.
struct FinishedJob {
    const DataMapping& mapping;
    std::int64_t count; // combinations there are
    std::int32_t processors;
    std::int32_t seed;
    LocalTime start;
    const std::vector<bool>& uniform;
    const Table<float>& RAWDATA;
    ResultTables tables;
    std::uint64_t key; // the random generator's key
};

// Checks before the evaluation that the files of --report and --table can be written.
void check_report_outputs(const JobSettings& s);

// Writes the files of --table and --report, where asked for. `s` holds the settings as the job
// used them (z capped, the thread count fixed).
void write_report_outputs(const JobSettings& s, const FinishedJob& job);

} // namespace varandel
