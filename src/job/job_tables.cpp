#include "job/job_tables.h"

#include <algorithm>
#include <string>

#include "combinations/comb_part.h"
#include "console/console_text.h"
#include "console/input_error_stop.h"
#include "io/read_tma_data_file.h"
#include "outputs/report_outputs.h"

namespace varandel {

namespace {

// The table of the first `rows` rows of `table` (the kept data lines).
Table<float> first_rows(const Table<float>& table, std::int32_t rows) {
    Table<float> kept(table.name(), rows, table.cols());
    for (std::int32_t j = 1; j <= table.cols(); ++j)
        std::copy_n(table.column(j), rows, kept.column(j));
    return kept;
}

} // namespace

JobTables make_job_tables(const JobSettings& s, JobInputs& in, const JobPlan& plan,
                          std::ostream& console, std::ostream& errors) {
    const DataMapping& mapping = in.mapping;
    const std::int32_t n = mapping.n;
    const std::int32_t ncomb = plan.ncomb;
    JobTables t{Table<std::string>("HEADER", n, 1, std::string(10, ' ')),
                Table<float>("RAWDATA", mapping.lines, n),
                Table<std::int32_t>("CREF", ncomb, s.nref),
                Table<std::int32_t>("CTEST", ncomb, in.ntest),
                Table<float>("SSQDATA", ncomb, s.nref + 1),
                Table<std::int32_t>("ORDERDATA", ncomb, in.ntest),
                {},
                {}};

    const InputResult<DataFileRead> read = read_tma_data_file(
        in.data, s.infile, mapping, s.missing.value_or(MissingValues::refuse), t.HEADER, t.RAWDATA);
    if (!read.ok()) stop_on_input_error(read.error(), console);
    // The full marker names, for the outputs that show them, before the text is given back.
    t.full_names = report_marker_names(s, in.data, mapping);
    std::string().swap(in.data); // the text is not needed during the evaluation
    t.left_out = read.value().left_out;
    if (!t.left_out.empty()) {
        write_error_line(errors, left_out_message(s.infile, t.left_out));
        if (read.value().lines < 2)
            stop_on_too_few_lines(s.infile, read.value().lines, t.left_out.size());
        t.RAWDATA = first_rows(t.RAWDATA, read.value().lines);
    }
    comb_part(n, s.nref, 1, s.z, t.CREF);
    comb_complement(n, t.CREF, t.CTEST);
    return t;
}

} // namespace varandel
