#include "cluster/mpi_ranks.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <exception>
#include <iostream>
#include <limits>
#include <list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "cluster/rank_chunk_size.h"
#include "cluster/rank_chunks.h"
#include "cluster/rank_share.h"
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

// The ranks sharing one combination meet this often, to trade their best screen scores and grant
// work items: soon enough that a good ordering found by one prunes the others' search and that
// a rank rarely waits for items, rarely enough to cost little.
constexpr std::chrono::milliseconds exchange_interval{2};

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

// Rank 0's answer to a rank that runs another build.
[[noreturn]] void throw_other_build(int from, std::string_view message) {
    throw std::runtime_error(
        "rank " + std::to_string(from) + " runs " + unpack_other_build(message) + ", rank 0 runs " +
        rank_build_identity() + "; every rank of a job must run the same build");
}

// A message to rank 0, with its sender and kind.
struct RootMessage {
    int from = 0;
    std::string bytes;
    RankMessage kind{};
};

// The next message to rank 0 from any rank, if one is waiting.
std::optional<RootMessage> waiting_message() {
    int waiting = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, tag_to_root, MPI_COMM_WORLD, &waiting, MPI_STATUS_IGNORE);
    if (waiting == 0) return std::nullopt;
    RootMessage m;
    m.bytes = receive(MPI_ANY_SOURCE, tag_to_root, &m.from);
    m.kind = rank_message_kind(m.bytes);
    return m;
}

// Answers from rank 0 sent without waiting (the rank may be busy with its previous work), each
// kept until MPI has taken it.
class PendingSends {
  public:
    void send(std::string bytes, int to) {
        if (bytes.size() > INT_MAX) throw std::length_error("a message to a rank is too long");
        Send& s = sends_.emplace_back();
        s.bytes = std::move(bytes);
        MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, to, tag_chunk,
                  MPI_COMM_WORLD, &s.request);
    }
    // Completes the sends as far as the other ranks have taken them.
    void progress() {
        for (auto it = sends_.begin(); it != sends_.end();) {
            int done = 0;
            MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
            it = done != 0 ? sends_.erase(it) : std::next(it);
        }
    }
    bool empty() const { return sends_.empty(); }

  private:
    struct Send {
        std::string bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };
    std::list<Send> sends_;
};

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
        const std::optional<RootMessage> waiting = waiting_message();
        if (!waiting) return false;
        const int from = waiting->from;
        const std::string& message = waiting->bytes;
        const RankMessage kind = waiting->kind;
        Peer& peer = peers_[static_cast<std::size_t>(from)];
        if (kind == RankMessage::other_build) {
            // The local threads claim nothing more, so the job ends at once, not after them.
            progress_.claimed.store(progress_.ncomb, std::memory_order_relaxed);
            throw_other_build(from, message);
        } else if (kind == RankMessage::chunk_request) {
            peer.threads = unpack_chunk_request(message);
            answer(from, peer);
        } else {
            store(peer, unpack_rank_rows(message, job_.nref, job_.n - job_.nref));
        }
        return true;
    }

    void progress_sends() { sends_.progress(); }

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
        sends_.send(pack_rank_chunk(chunk), to);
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
    PendingSends sends_;
    Clock::time_point start_ = Clock::now();
};

// The number of the work item a unit answers.
std::int32_t item_of(const ResampleUnit& unit, const PermutationSpec*) {
    return unit.r;
}
std::int32_t item_of(const PermutationUnit& unit, const PermutationSpec* spec) {
    return spec->number(unit.comb, unit.first);
}

// Rank 0's side of the repeated evaluations: answers the other ranks' requests with units
// claimed from the claims its own threads claim from, and hands back the units they send.
// `spec` names the permutation test's units.
template <class Unit> class UnitServer {
  public:
    UnitServer(int ranks, UnitClaims<Unit>& claims, RankMessage unit_kind,
               Unit (*unpack)(std::string_view), const PermutationSpec* spec = nullptr)
        : claims_(claims), unit_kind_(unit_kind), unpack_(unpack), spec_(spec),
          peers_(static_cast<std::size_t>(ranks)) {
        peers_[0].released = true; // rank 0 itself
    }

    // Answers a request or takes a unit, if one is waiting; false when none was.
    bool serve_one() {
        const std::optional<RootMessage> m = waiting_message();
        if (!m) return false;
        Peer& peer = peers_[static_cast<std::size_t>(m->from)];
        if (m->kind == RankMessage::work_request) {
            const std::int32_t item = claims_.claim();
            if (item == 0)
                peer.released = true;
            else
                peer.outstanding.push_back(item);
            sends_.send(pack_work_item(item), m->from);
        } else if (m->kind == unit_kind_) {
            Unit unit = unpack_(m->bytes);
            const auto it =
                std::find(peer.outstanding.begin(), peer.outstanding.end(), item_of(unit, spec_));
            if (it == peer.outstanding.end())
                throw std::runtime_error("a rank sent a unit it was not asked for");
            peer.outstanding.erase(it);
            claims_.finish(std::move(unit));
        } else {
            throw std::runtime_error("a rank sent a message out of turn");
        }
        return true;
    }

    void progress_sends() { sends_.progress(); }

    bool finished() const {
        if (!sends_.empty()) return false;
        return std::all_of(peers_.begin(), peers_.end(),
                           [](const Peer& p) { return p.released && p.outstanding.empty(); });
    }

  private:
    struct Peer {
        std::vector<std::int32_t> outstanding; // units sent that have not come back
        bool released = false;
    };
    UnitClaims<Unit>& claims_;
    RankMessage unit_kind_;
    Unit (*unpack_)(std::string_view);
    const PermutationSpec* spec_;
    std::vector<Peer> peers_;
    PendingSends sends_;
};

// Runs `local` on a thread of its own while this thread serves the other ranks through `server`
// (serve_one, progress_sends, finished) and calls `tick`; returns once both are done, rethrowing
// a failure of either.
template <class Server>
void serve_beside(Server& server, const std::function<void()>& local,
                  const std::function<void()>& tick) {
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
            if (tick) tick();
            if (local_done.load(std::memory_order_acquire) && (failure || server.finished())) break;
            if (!served) std::this_thread::sleep_for(poll_interval);
        }
    } catch (...) {
        local_thread.join();
        throw;
    }
    local_thread.join();
    if (failure) std::rethrow_exception(failure);
}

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

// Waits for a collective that other ranks may join late, without spinning on a processor.
void wait_off_processors(MPI_Request& request) {
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done != 0) return;
        std::this_thread::sleep_for(poll_interval);
    }
}

// This rank's share of a combination, searched on a thread of its own while this thread (the
// only one that calls MPI) meets the other ranks every exchange_interval: an allgather of each
// rank's largest screen score, whether it still searches and how many work items it asks for.
// Every rank then prunes with the best ordering any rank has met, and grants every rank's
// request alike; all leave the rounds together once none searches. Whatever the timing, the
// decision is the same.
LiteralBest search_share(const RankJob& job, const std::vector<float>& CORRMATRIX, int rank,
                         int ranks) {
    ScreenBest screen(-std::numeric_limits<double>::infinity());
    RankClaims claims(rank, ranks);
    std::optional<LiteralBest> decision;
    std::exception_ptr failure;
    std::atomic<bool> searching{true};
    std::thread search([&] {
        try {
            decision.emplace(search_rank_share(job, CORRMATRIX, claims, screen));
        } catch (...) {
            failure = std::current_exception();
        }
        searching.store(false, std::memory_order_release);
    });
    const auto count = static_cast<std::size_t>(ranks);
    std::vector<double> all(3 * count);
    std::vector<std::int64_t> requests(count);
    for (;;) {
        const bool busy = searching.load(std::memory_order_acquire);
        // Item counts stay far below 2^53: exact as doubles.
        const double mine[3] = {screen.get(), busy ? 1.0 : 0.0,
                                static_cast<double>(busy ? claims.wanted() : 0)};
        MPI_Request request = MPI_REQUEST_NULL;
        MPI_Iallgather(mine, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, MPI_COMM_WORLD, &request);
        wait_off_processors(request);
        bool anyone = false;
        for (std::size_t q = 0; q < count; ++q) {
            screen.raise(all[3 * q]);
            anyone = anyone || all[3 * q + 1] != 0.0;
            requests[q] = static_cast<std::int64_t>(all[3 * q + 2]);
        }
        claims.grant(requests);
        if (!anyone) break;
        std::this_thread::sleep_for(exchange_interval);
    }
    search.join();
    if (failure) std::rethrow_exception(failure);
    return std::move(*decision);
}

// Every rank's decision on its share of a combination, gathered at rank 0 (the others get none
// back). All decisions of one combination have the same size. A rank that finished its share
// first waits off the processors (a blocking gather would spin on one).
std::vector<std::string> gather_decisions(const std::string& own, int ranks) {
    const int size = static_cast<int>(own.size());
    std::string all(static_cast<std::size_t>(size) * static_cast<std::size_t>(ranks), '\0');
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Igather(own.data(), size, MPI_BYTE, all.data(), size, MPI_BYTE, 0, MPI_COMM_WORLD,
                &request);
    wait_off_processors(request);
    std::vector<std::string> others;
    for (int r = 1; r < ranks; ++r)
        others.push_back(all.substr(static_cast<std::size_t>(r) * own.size(), own.size()));
    return others;
}

// Rank 0's side of a job of fewer combinations than ranks: every rank first says it can take
// part (the request for work of a chunk job, or that it runs another build); then each
// combination still to do goes to every rank, rank 0 searches its share on its threads and merges
// the decisions into the combination's row. An empty message ends the combinations.
void evaluate_shared(const MpiSession& session, const RankJob& job, const Table<float>& RAWDATA,
                     const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                     Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                     LoopProgress& progress) {
    for (int r = 1; r < session.size(); ++r) {
        int from = 0;
        const std::string message = receive(MPI_ANY_SOURCE, tag_to_root, &from);
        const RankMessage kind = rank_message_kind(message);
        if (kind == RankMessage::other_build) throw_other_build(from, message);
        if (kind != RankMessage::chunk_request)
            throw std::runtime_error("a rank sent a message out of turn");
    }
    for (std::int32_t c = 1; c <= job.ncomb; ++c) {
        progress.claimed.fetch_add(1, std::memory_order_relaxed);
        if (progress.state[static_cast<std::size_t>(c - 1)].load(std::memory_order_relaxed) !=
            comb_to_do)
            continue; // taken from the checkpoint
        const SharedCombination shared = shared_combination(c, CREF, CTEST);
        std::string bytes = pack_shared_combination(shared);
        broadcast(bytes);
        const std::vector<float> CORRMATRIX = shared_combination_matrix(job, RAWDATA, shared);
        LiteralBest own = search_share(job, CORRMATRIX, 0, session.size());
        const std::vector<std::string> others =
            gather_decisions(own.decision_bytes(), session.size());
        store_shared_decision(own, others, c, SSQDATA, ORDERDATA, progress);
    }
    std::string none;
    broadcast(none);
}

// Another rank's side of the same: its share of each combination rank 0 sends, until it sends
// an empty message.
void serve_shared(const MpiSession& session, const ReceivedRankJob& received) {
    send(pack_chunk_request(received.job.threads), 0, tag_to_root);
    for (;;) {
        std::string bytes;
        broadcast(bytes);
        if (bytes.empty()) return;
        const SharedCombination shared =
            unpack_shared_combination(bytes, received.job.n, received.job.nref);
        const std::vector<float> CORRMATRIX =
            shared_combination_matrix(received.job, received.RAWDATA, shared);
        gather_decisions(
            search_share(received.job, CORRMATRIX, session.rank(), session.size()).decision_bytes(),
            session.size());
    }
}

// Another rank's side of the repeated evaluations: asks rank 0 for a unit, sends back what
// `evaluate` makes of it, until rank 0 has no more.
void serve_units(const std::string& request,
                 const std::function<std::string(std::int32_t)>& evaluate) {
    for (;;) {
        send(request, 0, tag_to_root);
        const std::int32_t item = unpack_work_item(receive(0, tag_chunk));
        if (item == 0) return;
        send(evaluate(item), 0, tag_to_root);
    }
}

// Another rank's side of a job of chunks: asks rank 0 for a chunk, sends back its rows, until
// rank 0 has no more.
void serve_chunks(const ReceivedRankJob& received, const EngineSearch& search) {
    const RankJob& job = received.job;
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
        send(pack_rank_rows(evaluate_chunk(received, chunk, search, use_pairs ? &pairs : nullptr)),
             0, tag_to_root);
        chunk = unpack_rank_chunk(receive(0, tag_chunk), job.nref, ntest);
    }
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

    if (ranks_share_combinations(job.ncomb, session_.size(), job.engine)) {
        // Every rank on each combination: rank 0's threads search its share from here.
        evaluate_shared(session_, job, RAWDATA, CREF, CTEST, SSQDATA, ORDERDATA, progress);
    } else {
        ChunkServer server(session_.size(), job, CREF, CTEST, SSQDATA, ORDERDATA, progress);
        // The local threads run beside this one, which alone talks to the other ranks.
        serve_beside(server, local, {});
    }
    stage_ = Stage::evaluated;
}

void MpiRanks::resample(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                        const Table<std::int32_t>& CTEST, ResampleClaims& claims,
                        const std::function<void()>& local, const std::function<void()>& tick) {
    UnitServer<ResampleUnit> server(session_.size(), claims, RankMessage::resample_unit,
                                    unpack_resample_unit);
    repeat(pack_resample_job(spec, CREF, CTEST), server, local, tick);
}

void MpiRanks::permute(const PermutationSpec& spec, const Table<std::int32_t>& CREF,
                       const Table<std::int32_t>& CTEST, PermutationClaims& claims,
                       const std::function<void()>& local, const std::function<void()>& tick) {
    UnitServer<PermutationUnit> server(session_.size(), claims, RankMessage::permutation_unit,
                                       unpack_permutation_unit, &spec);
    repeat(pack_permutation_job(spec, CREF, CTEST), server, local, tick);
}

template <class Server>
void MpiRanks::repeat(std::string job, Server& server, const std::function<void()>& local,
                      const std::function<void()>& tick) {
    session_.check_main_thread();
    if (stage_ != Stage::evaluated)
        throw std::logic_error("repeated evaluations outside their turn");
    stage_ = Stage::repeating;
    broadcast(job);
    std::string().swap(job);
    serve_beside(server, local, tick);
    stage_ = Stage::evaluated;
}

void MpiRanks::finish(int status) {
    switch (stage_) {
    case Stage::before: {
        std::string none;
        broadcast(none);
        stage_ = Stage::done;
        break;
    }
    case Stage::evaluated: {
        // No more repeated evaluations: the other ranks wait for one in vain.
        std::string none;
        broadcast(none);
        stage_ = Stage::done;
        break;
    }
    case Stage::evaluating:
    case Stage::repeating:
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
        if (ranks_share_combinations(job.ncomb, session.size(), job.engine))
            serve_shared(session, received);
        else
            serve_chunks(received, search);
        // Then the repeated evaluations, if the job has any: a unit at a time, on all of this
        // rank's threads, until rank 0 says there are no more.
        for (;;) {
            broadcast(bytes);
            if (bytes.empty()) return 0;
            if (repeated_work_kind(bytes) == RepeatedWork::resamples) {
                const ReceivedResampleJob work = unpack_resample_job(bytes, job);
                ResampleWork tables(work.spec);
                serve_units(pack_work_request(), [&](std::int32_t r) {
                    return pack_resample_unit(evaluate_resample(work.spec, received.RAWDATA,
                                                                work.CREF, work.CTEST, r,
                                                                job.threads, search, tables));
                });
            } else {
                const ReceivedPermutationJob work = unpack_permutation_job(bytes, job);
                serve_units(pack_work_request(), [&](std::int32_t u) {
                    PermutationUnit unit = work.spec.unit(u);
                    count_permutation_unit(work.spec, received.RAWDATA, work.CREF, work.CTEST,
                                           search, unit);
                    return pack_permutation_unit(unit);
                });
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "varandel: rank " << session.rank() << " failed: " << e.what()
                  << "; the job ends\n"
                  << std::flush;
        session.abort(1);
    }
}

} // namespace varandel
