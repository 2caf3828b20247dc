#include "cluster/mpi_ranks.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <exception>
#include <iostream>
#include <list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cluster/rank_chunk_size.h"
#include "cluster/rank_chunks.h"
#include "correlation/computedistance.h"
#include "evaluation/engine_search.h"

namespace varandel {

namespace {

constexpr int tag_to_root = 1; // chunk requests and rows, to rank 0
constexpr int tag_chunk = 2;   // chunks, from rank 0
// About this many seconds of a rank's work per chunk: each chunk costs rank 0 two messages.
constexpr double chunk_seconds = 0.5;
// Rank 0's main thread looks for messages this often while its other threads compute; the wait
// keeps it off the processors, and the ranks ask for their next chunk early enough not to notice.
constexpr std::chrono::milliseconds poll_interval{1};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rank 0 sends `bytes` to every rank; the others receive them. Counts are ints, so a large job's
// data goes in pieces.
void broadcast(std::string& bytes) {
    auto size = static_cast<std::int64_t>(bytes.size());
    MPI_Bcast(&size, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
    bytes.resize(static_cast<std::size_t>(size));
    constexpr std::int64_t piece = 1 << 30;
    for (std::int64_t at = 0; at < size; at += piece)
        MPI_Bcast(bytes.data() + at, static_cast<int>(std::min(piece, size - at)), MPI_BYTE, 0,
                  MPI_COMM_WORLD);
}

// The next message with `tag` from `source` (or MPI_ANY_SOURCE), whatever its size.
std::string receive(int source, int tag, int* from = nullptr) {
    MPI_Status status;
    MPI_Probe(source, tag, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    MPI_Recv(bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (from != nullptr) *from = status.MPI_SOURCE;
    return bytes;
}

void send(const std::string& bytes, int to, int tag) {
    if (bytes.size() > INT_MAX) throw std::length_error("a message between the ranks is too long");
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

// Rank 0's side of the evaluation: answers the other ranks' requests with chunks claimed from
// the shared counter, and stores the rows they send back.
class ChunkServer {
  public:
    ChunkServer(int ranks, const RankJob& job, const Table<std::int32_t>& CREF,
                const Table<std::int32_t>& CTEST, Table<float>& SSQDATA,
                Table<std::int32_t>& ORDERDATA, LoopProgress& progress)
        : job_(job), CREF_(CREF), CTEST_(CTEST), SSQDATA_(SSQDATA), ORDERDATA_(ORDERDATA),
          progress_(progress), peers_(static_cast<std::size_t>(ranks)) {
        peers_[0].released = true; // rank 0 itself
    }

    // Handles one waiting message; false when there was none.
    bool serve_one() {
        int waiting = 0;
        MPI_Iprobe(MPI_ANY_SOURCE, tag_to_root, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE);
        if (waiting == 0) return false;
        int from = 0;
        const std::string message = receive(MPI_ANY_SOURCE, tag_to_root, &from);
        Peer& peer = peers_[static_cast<std::size_t>(from)];
        const RankMessage kind = rank_message_kind(message);
        if (kind == RankMessage::other_build) {
            // The local threads claim nothing more, so the job ends at once, not after them.
            progress_.claimed.store(progress_.ncomb, std::memory_order_relaxed);
            throw std::runtime_error("rank " + std::to_string(from) + " runs " +
                                     unpack_other_build(message) + ", rank 0 runs " +
                                     rank_build_identity() +
                                     "; every rank of a job must run the same build");
        } else if (kind == RankMessage::chunk_request) {
            peer.threads = unpack_chunk_request(message);
            answer(from, peer);
        } else {
            store(peer, unpack_rank_rows(message, job_.nref, job_.n - job_.nref));
        }
        return true;
    }

    // Completes the chunks sent so far as far as the other ranks have taken them.
    void progress_sends() {
        for (auto it = sends_.begin(); it != sends_.end();) {
            int done = 0;
            MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
            it = done != 0 ? sends_.erase(it) : std::next(it);
        }
    }

    // Every rank has been told that the work is handed out and has returned all its rows.
    bool finished() const {
        if (!sends_.empty()) return false;
        return std::all_of(peers_.begin(), peers_.end(),
                           [](const Peer& p) { return p.released && p.outstanding == 0; });
    }

  private:
    struct Peer {
        std::int32_t threads = 1;
        std::int64_t evaluated = 0;
        double seconds = 0.0;
        int outstanding = 0;   // chunks sent whose rows have not come back
        bool released = false; // told that there is no more work
    };
    struct Send {
        std::string bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };

    double job_rate() const {
        const double elapsed = seconds_since(start_);
        return elapsed > 0.0
                   ? static_cast<double>(progress_.done.load(std::memory_order_relaxed)) / elapsed
                   : 0.0;
    }

    // A chunk claimed from the counter the local threads claim from, or none when all are taken.
    RankChunk claim(const Peer& peer) {
        const std::int64_t left =
            progress_.ncomb -
            std::min<std::int64_t>(progress_.claimed.load(std::memory_order_relaxed),
                                   progress_.ncomb);
        const double rate =
            peer.seconds > 0.0 ? static_cast<double>(peer.evaluated) / peer.seconds : 0.0;
        return claim_rank_chunk(
            progress_, rank_chunk_size(rate, job_rate(), left, peer.threads, chunk_seconds), CREF_,
            CTEST_);
    }

    // The rank may be busy with its previous chunk, so the answer goes out without waiting.
    void answer(int to, Peer& peer) {
        const RankChunk chunk = claim(peer);
        if (chunk.count == 0)
            peer.released = true;
        else
            ++peer.outstanding;
        Send& s = sends_.emplace_back();
        s.bytes = pack_rank_chunk(chunk);
        if (s.bytes.size() > INT_MAX)
            throw std::length_error("a chunk of combinations is too long");
        MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, to, tag_chunk,
                  MPI_COMM_WORLD, &s.request);
    }

    void store(Peer& peer, const RankRows& rows) {
        if (peer.outstanding == 0)
            throw std::runtime_error("a rank sent rows it was not asked for");
        --peer.outstanding;
        peer.seconds += rows.seconds;
        peer.evaluated += static_cast<std::int64_t>(rows.rows.size());
        store_rank_rows(rows, SSQDATA_, ORDERDATA_, progress_);
    }

    const RankJob& job_;
    const Table<std::int32_t>& CREF_;
    const Table<std::int32_t>& CTEST_;
    Table<float>& SSQDATA_;
    Table<std::int32_t>& ORDERDATA_;
    LoopProgress& progress_;
    std::vector<Peer> peers_;
    std::list<Send> sends_;
    Clock::time_point start_ = Clock::now();
};

// Another rank's evaluation of one chunk: the rows of the combinations it was not told to skip.
// `pairs`: the rank's pair coefficients, or null where the job is too small for them to pay.
RankRows evaluate_chunk(const ReceivedRankJob& received, const RankChunk& chunk,
                        const EngineSearch& search, const PairCorrelations* pairs) {
    const RankJob& job = received.job;
    const std::int32_t ntest = job.n - job.nref;
    Table<float> SSQDATA("SSQDATA", chunk.count, job.nref + 1);
    Table<std::int32_t> ORDERDATA("ORDERDATA", chunk.count, ntest);
    LoopProgress progress(chunk.count);
    for (std::int32_t i = 0; i < chunk.count; ++i)
        if (chunk.skip[static_cast<std::size_t>(i)] != 0)
            progress.state[static_cast<std::size_t>(i)].store(comb_saved,
                                                              std::memory_order_relaxed);
    const Clock::time_point start = Clock::now();
    evaluation_loop(chunk.count, job.n, job.nref, job.lines, received.RAWDATA, chunk.CREF,
                    chunk.CTEST, SSQDATA, ORDERDATA, job.key, job.threads, search.each,
                    search.shared, &progress, chunk.first, pairs);
    RankRows rows;
    rows.seconds = seconds_since(start);
    for (std::int32_t i = 1; i <= chunk.count; ++i) {
        if (progress.state[static_cast<std::size_t>(i - 1)].load(std::memory_order_relaxed) !=
            comb_finished)
            continue;
        CheckpointRow& row = rows.rows.emplace_back();
        row.comb = chunk.first + i - 1;
        for (std::int32_t k = 1; k <= job.nref + 1; ++k) row.ssq.push_back(SSQDATA(i, k));
        for (std::int32_t k = 1; k <= ntest; ++k) row.order.push_back(ORDERDATA(i, k));
    }
    return rows;
}

} // namespace

MpiRanks::MpiRanks(const MpiSession& session) : session_(session) {}

void MpiRanks::evaluate(const RankJob& job, const Table<float>& RAWDATA,
                        const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                        Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                        LoopProgress& progress, const std::function<void()>& local) {
    session_.check_main_thread();
    std::string bytes = pack_rank_job(job, RAWDATA);
    stage_ = Stage::evaluating;
    broadcast(bytes);
    std::string().swap(bytes);

    ChunkServer server(session_.size(), job, CREF, CTEST, SSQDATA, ORDERDATA, progress);
    // The local threads run beside this one, which alone talks to the other ranks.
    std::exception_ptr failure;
    std::atomic<bool> local_done{false};
    std::thread local_thread([&] {
        try {
            local();
        } catch (...) {
            failure = std::current_exception();
        }
        local_done.store(true, std::memory_order_release);
    });
    try {
        for (;;) {
            const bool served = server.serve_one();
            server.progress_sends();
            if (local_done.load(std::memory_order_acquire) && (failure || server.finished())) break;
            if (!served) std::this_thread::sleep_for(poll_interval);
        }
    } catch (...) {
        local_thread.join();
        throw;
    }
    local_thread.join();
    if (failure) std::rethrow_exception(failure);
    stage_ = Stage::done;
}

void MpiRanks::finish(int status) {
    switch (stage_) {
    case Stage::before: {
        std::string none;
        broadcast(none);
        stage_ = Stage::done;
        break;
    }
    case Stage::evaluating:
        session_.abort(status != 0 ? status : 1);
    case Stage::done:
        break;
    }
}

int serve_rank(const MpiSession& session) {
    try {
        std::string bytes;
        broadcast(bytes);
        if (bytes.empty()) return 0; // rank 0 ended before the evaluation
        ReceivedRankJob received;
        try {
            received = unpack_rank_job(bytes);
        } catch (const RankBuildMismatch&) {
            // Rank 0 says so and ends the job; this rank takes no part in it.
            send(pack_other_build(rank_build_identity()), 0, tag_to_root);
            return 1;
        }
        std::string().swap(bytes);
        const RankJob& job = received.job;
        const EngineSearch search = engine_search(job.engine);
        const std::string request = pack_chunk_request(job.threads);
        const std::int32_t ntest = job.n - job.nref;
        send(request, 0, tag_to_root);
        // The pair coefficients are the same in every chunk: computed once for all of them (while
        // rank 0 answers), on the rule the loop follows for a whole job.
        PairCorrelations pairs;
        const bool use_pairs = pair_table_pays(job.n, job.nref, job.ncomb);
        if (use_pairs)
            pairs = pair_correlations(received.RAWDATA.data(), job.n, job.lines, job.threads);
        RankChunk chunk = unpack_rank_chunk(receive(0, tag_chunk), job.nref, ntest);
        while (chunk.count > 0) {
            // Asked before the work starts, the next chunk is there when this one is done.
            send(request, 0, tag_to_root);
            send(pack_rank_rows(
                     evaluate_chunk(received, chunk, search, use_pairs ? &pairs : nullptr)),
                 0, tag_to_root);
            chunk = unpack_rank_chunk(receive(0, tag_chunk), job.nref, ntest);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "varandel: rank " << session.rank() << " failed: " << e.what()
                  << "; the job ends\n"
                  << std::flush;
        session.abort(1);
    }
}

} // namespace varandel
