#include "job/job_inputs.h"

#include <algorithm>
#include <cstdint>

#include "console/cancel_run.h"
#include "console/input_error_stop.h"
#include "io/load_file.h"
#include "job/memory_plan.h"
#include "text/text_output.h"

namespace varandel {

namespace {

// The most memory the job may have (the machine's, or a limit's): no input file can be larger.
std::uint64_t smallest_memory_limit() {
    std::uint64_t bytes = UINT64_MAX;
    for (const MemoryLimit& limit : memory_limits()) bytes = std::min(bytes, limit.bytes);
    return bytes;
}

} // namespace

JobInputs read_job_inputs(const JobSettings& s, std::ostream& console) {
    // A binary file (or /dev/zero) is refused at its first NUL byte, and no file may grow beyond
    // the memory of the machine (an endless stream).
    const std::uint64_t input_bound = smallest_memory_limit();
    InputResult<std::string> data =
        load_file(s.infile, "data file", {.text_only = true, .max_bytes = input_bound});
    if (!data.ok()) stop_on_input_error(data.error(), console);
    InputResult<std::string> map_text =
        load_file(s.mapfile, "mapping file", {.max_bytes = input_bound});
    if (!map_text.ok()) stop_on_input_error(map_text.error(), console);
    InputResult<DataMapping> mapped =
        map_tma_data_file(data.value(), s.infile, map_text.value(), s.mapfile);
    if (!mapped.ok()) stop_on_input_error(mapped.error(), console);
    const DataMapping& mapping = mapped.value();
    const std::int32_t n = mapping.n;
    if (mapping.lines < 2) stop_on_too_few_lines(s.infile, mapping.lines, 0);
    if (s.nref > n)
        cancel_run(console,
                   {"The reference set size (nref = " + int_text(s.nref) +
                    ") is larger than the number of markers (" + int_text(n) + ")"},
                   cancelled_input);
    const std::int32_t ntest = n - s.nref;
    // With fewer than two test markers there is no ordering to search, and every result line
    // would say only that none was found.
    if (ntest < 2)
        cancel_run(console,
                   {"The reference set size (nref = " + int_text(s.nref) + ") leaves " +
                        int_text(ntest) + " of the " + int_text(n) + " markers",
                    "for the test set; at least 2 are needed"},
                   cancelled_input);
    return {std::move(data.value()), std::move(map_text.value()), std::move(mapped.value()), ntest};
}

} // namespace varandel
