// The job's inputs: the data and mapping texts, read once, and the mapping checked against the
// data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "io/map_tma_data_file.h"
#include "settings/job_settings.h"

namespace varandel {

struct JobInputs {
    std::string data; // given back (emptied) once the job tables are filled
    std::string map_text;
    DataMapping mapping;
    std::int32_t ntest = 0;
};

// Loads both files and maps the data. An input error, too few data lines, or a reference set
// that leaves fewer than two test markers ends the run (console lines and a status).
JobInputs read_job_inputs(const JobSettings& s, std::ostream& console);

} // namespace varandel
