// What the ranks of a job spread over several processes send each other, as bytes: the job
// (rank 0 to all), a chunk of combinations (rank 0 to a rank that asked for one) and the rows of
// the finished combinations (back to rank 0). Only the layout lives here; the sending is the MPI
// build's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "order_search/best_order.h"
#include "outputs/checkpoint.h"
#include "tables/table.h"

namespace varandel {

// Everything another rank needs to evaluate combinations besides the data values: the sizes, the
// random key (made from the seed actually used), the engine and the thread count of each rank.
struct RankJob {
    std::int32_t n = 0, nref = 0, lines = 0, ncomb = 0, threads = 1;
    std::uint64_t key = 0;
    Engine engine = Engine::automatic;
};

struct ReceivedRankJob {
    RankJob job;
    Table<float> RAWDATA; // lines x n
};

// Combinations first .. first + count - 1, with their rows of CREF and CTEST. `skip` marks those
// whose rows rank 0 already holds (a resumed job). A chunk of count 0 says there is no more work.
struct RankChunk {
    std::int32_t first = 0, count = 0;
    std::vector<std::uint8_t> skip;  // count
    Table<std::int32_t> CREF, CTEST; // count x nref, count x ntest
};

// The rows of the combinations a rank evaluated from one chunk, and the seconds it took them.
struct RankRows {
    double seconds = 0.0;
    std::vector<CheckpointRow> rows;
};

// Messages from a rank to rank 0 start with their kind.
enum class RankMessage : std::uint8_t { chunk_request = 1, rows = 2 };

std::string pack_rank_job(const RankJob& job, const Table<float>& RAWDATA);
std::string pack_rank_chunk(const RankChunk& chunk);
std::string pack_rank_rows(const RankRows& rows);     // starts with RankMessage::rows
std::string pack_chunk_request(std::int32_t threads); // from a rank of `threads` threads

// The readers throw std::runtime_error for a message that is short, long or out of range.
ReceivedRankJob unpack_rank_job(std::string_view bytes);
RankChunk unpack_rank_chunk(std::string_view bytes, std::int32_t nref, std::int32_t ntest);
RankMessage rank_message_kind(std::string_view bytes);
std::int32_t unpack_chunk_request(std::string_view bytes); // the rank's thread count
RankRows unpack_rank_rows(std::string_view bytes, std::int32_t nref, std::int32_t ntest);

} // namespace varandel
