// The whole program between the process arguments and its exit status.
#pragma once

#include <ostream>

namespace varandel {

class JobRanks;

// Runs one job; console lines go to `console`, the program's own error messages to `errors`.
// Returns the process exit status. With `ranks` (rank 0 of a job under MPI) the combinations are
// evaluated together with the other ranks.
int run_program(int argc, char** argv, std::ostream& console, std::ostream& errors,
                JobRanks* ranks = nullptr);

} // namespace varandel
