/*
 * Starts MPI when the session is built and finalises it when the session is destroyed, recording
 * this process's rank, the job's size and whether funneled threading was granted.
 */
#include "cluster/mpi_session.h"

#include <mpi.h>

#include <cstdlib>
#include <stdexcept>

namespace varandel {

MpiSession::MpiSession(int& argc, char**& argv) {
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    // The library may grant a lower level than the one asked for; only FUNNELED or above counts as
    // supported.
    threads_supported_ = provided >= MPI_THREAD_FUNNELED;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

MpiSession::~MpiSession() {
    MPI_Finalize();
}

void MpiSession::check_main_thread() const {
    if (std::this_thread::get_id() != main_thread_)
        throw std::logic_error("MPI called from a thread other than the main thread");
}

void MpiSession::abort(int status) const {
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status); // MPI_Abort does not return; should it, the rank still ends
}

} // namespace varandel
