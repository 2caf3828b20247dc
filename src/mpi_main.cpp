// The program under MPI: rank 0 runs the job as the program of one process does, with the other
// ranks evaluating chunks of its combinations.
#include <iostream>

#include "cluster/mpi_ranks.h"
#include "cluster/mpi_session.h"
#include "job/run_job.h"
#include "long_jobs/interrupt.h"

int main(int argc, char** argv) {
    varandel::MpiSession mpi(argc, argv);
    if (!mpi.threads_supported()) {
        if (mpi.rank() == 0)
            std::cerr << "varandel: this MPI library cannot run threads beside MPI "
                         "(MPI_THREAD_FUNNELED is not supported)\n";
        return 1;
    }
    if (mpi.rank() != 0) return varandel::serve_rank(mpi);
    varandel::install_interrupt_handlers();
    varandel::MpiRanks ranks(mpi);
    const int status =
        varandel::run_program(argc, argv, std::cout, std::cerr, mpi.size() > 1 ? &ranks : nullptr);
    ranks.finish(status);
    return status;
}
