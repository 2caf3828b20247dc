// The outputs a user asks for besides the result file: the ranked table (--table) and the
// report page (--report).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "correlation/get_seed.h"
#include "io/map_tma_data_file.h"
#include "outputs/how_sure_figures.h"
#include "outputs/result_lines.h"
#include "settings/job_settings.h"
#include "tables/table.h"

namespace varandel {

// What the job knows when its result file is written.
struct FinishedJob {
    const DataMapping& mapping;
    std::int64_t count; // combinations there are
    std::int32_t processors;
    std::int32_t seed;
    LocalTime start;
    const std::vector<std::string>& names; // full marker names (report_marker_names)
    const std::vector<bool>& uniform;
    const Table<float>& RAWDATA;
    ResultTables tables;
    std::uint64_t key;                        // the random generator's key
    const HowSureFigures* how_sure = nullptr; // the resampling's figures, when asked for
};

// The ranked table is written in pieces of about this many bytes (one row at least).
inline constexpr std::size_t table_piece_bytes = std::size_t{4} << 20;

// Checks before the evaluation that the files of --report and --table can be written; throws
// RunStop(exit_input_error) with the message their writing would give.
void check_report_outputs(const JobSettings& s);

// How an interrupt names the table and report files not yet written ("the table file 't.tsv'
// and the report file 'r.html' are not written"); empty where both are.
std::string unwritten_outputs_text(const std::string& table, const std::string& report);

// The full marker names from the data text, when --report or --table asks for them; else none.
std::vector<std::string> report_marker_names(const JobSettings& s, std::string_view data,
                                             const DataMapping& mapping);

// Writes the files of --table and --report, where asked for, through the safe file writer.
// `s` holds the settings as the job used them (z capped). A file that cannot be written throws
// RunStop(exit_input_error) naming it and the reason; the previous file then stays as it was.
void write_report_outputs(const JobSettings& s, const FinishedJob& job);

} // namespace varandel
