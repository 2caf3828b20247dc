/*
 * Lets rank 0 serve another rank the way it serves its own threads. A chunk is claimed from the
 * shared claim counter and copied out with its CREF and CTEST rows and skip flags. Rows sent back
 * are written into the result tables and published through the same per-combination state and done
 * counter.
 */
#include "cluster/rank_chunks.h"

#include <algorithm>
#include <stdexcept>

namespace varandel {

RankChunk claim_rank_chunk(LoopProgress& progress, std::int32_t size,
                           const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST) {
    const std::int64_t ncomb = progress.ncomb;
    RankChunk chunk;
    // A size of 0 or less claims nothing and reads as exhausted. fetch_add can run past ncomb, so
    // first is compared against it.
    const std::int64_t first =
        size > 0 ? progress.claimed.fetch_add(size, std::memory_order_relaxed) : ncomb;
    if (first < ncomb) {
        chunk.first = static_cast<std::int32_t>(first + 1);
        // The last chunk is cut short: ncomb 10, claimed index 8 and size 5 give first 9 and count
        // 2.
        chunk.count = static_cast<std::int32_t>(std::min<std::int64_t>(size, ncomb - first));
    }
    chunk.skip.resize(static_cast<std::size_t>(chunk.count));
    chunk.CREF = Table<std::int32_t>("CREF", chunk.count, CREF.cols());
    chunk.CTEST = Table<std::int32_t>("CTEST", chunk.count, CTEST.cols());
    for (std::int32_t i = 1; i <= chunk.count; ++i) {
        const std::int32_t c = chunk.first + i - 1;
        chunk.skip[static_cast<std::size_t>(i - 1)] =
            progress.state[static_cast<std::size_t>(c - 1)].load(std::memory_order_relaxed) !=
            comb_to_do;
        for (std::int32_t k = 1; k <= CREF.cols(); ++k) chunk.CREF(i, k) = CREF(c, k);
        for (std::int32_t k = 1; k <= CTEST.cols(); ++k) chunk.CTEST(i, k) = CTEST(c, k);
    }
    return chunk;
}

void store_rank_rows(const RankRows& rows, Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                     LoopProgress& progress) {
    for (const CheckpointRow& row : rows.rows) {
        if (row.comb < 1 || row.comb > progress.ncomb)
            throw std::runtime_error("a rank sent the row of a combination outside the job");
        auto& state = progress.state[static_cast<std::size_t>(row.comb - 1)];
        // A combination already finished or saved keeps its existing row, so rows arriving for it
        // twice are dropped.
        if (state.load(std::memory_order_relaxed) != comb_to_do) continue;
        for (std::int32_t k = 1; k <= SSQDATA.cols(); ++k)
            SSQDATA(row.comb, k) = row.ssq[static_cast<std::size_t>(k - 1)];
        for (std::int32_t k = 1; k <= ORDERDATA.cols(); ++k)
            ORDERDATA(row.comb, k) = row.order[static_cast<std::size_t>(k - 1)];
        // Published like a row of a local thread.
        state.store(comb_finished, std::memory_order_release);
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace varandel
