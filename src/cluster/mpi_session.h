// MPI for the life of the program: initialised for a program whose ranks run threads but call MPI
// from their main thread only (MPI_THREAD_FUNNELED), finalised at its end.
#pragma once

#include <thread>

namespace varandel {

class MpiSession {
  public:
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    // False when the library cannot let threads run beside MPI; the program must not go on.
    bool threads_supported() const { return threads_supported_; }
    int rank() const { return rank_; }
    int size() const { return size_; }
    // Throws std::logic_error unless called on the thread that initialised MPI: with
    // MPI_THREAD_FUNNELED no other thread may call it.
    void check_main_thread() const;
    // Ends every rank of the job at once with `status` (MPI_Abort).
    [[noreturn]] void abort(int status) const;

  private:
    bool threads_supported_ = false;
    int rank_ = 0, size_ = 1;
    std::thread::id main_thread_ = std::this_thread::get_id();
};

} // namespace varandel
