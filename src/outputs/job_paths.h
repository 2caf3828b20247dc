// The registry of the job's own paths: the files it names on the command line, and the files it
// makes of them by itself (the checkpoint beside the result file, the temporary files beside
// every output it replaces). A file the job would make or remove of its own accord must never be
// one the user named, or the job would overwrite or delete it.
#pragma once

#include <string>

#include "settings/job_settings.h"

namespace varandel {

// Refuses (RunStop, exit status 2, before anything is touched) a file named on the command line
// that is the result file's checkpoint or has the name of a temporary file of an output.
void check_job_paths(const JobSettings& s);

} // namespace varandel
