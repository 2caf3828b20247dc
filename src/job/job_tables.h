// The job tables, created once at their final sizes and filled from the data and the
// combinations before the evaluation.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "job/job_inputs.h"
#include "job/job_plan.h"
#include "settings/job_settings.h"
#include "tables/table.h"

namespace varandel {

struct JobTables {
    Table<std::string> HEADER;
    Table<float> RAWDATA; // the kept data lines only
    Table<std::int32_t> CREF;
    Table<std::int32_t> CTEST;
    Table<float> SSQDATA;
    Table<std::int32_t> ORDERDATA;
    std::vector<std::string> full_names; // for the outputs that show them (report, table)
    std::vector<std::int64_t> left_out;  // data lines left out for missing values
};

// Creates the tables, reads the data into HEADER and RAWDATA (the data text is given back
// afterwards), says on `errors` which lines were left out, and lists the combinations. An input
// error, or too few lines left, ends the run.
JobTables make_job_tables(const JobSettings& s, JobInputs& in, const JobPlan& plan,
                          std::ostream& console, std::ostream& errors);

} // namespace varandel
