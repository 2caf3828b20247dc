// Rank 0's side of a chunk of combinations handed to another rank: claiming it from the counter
// its own threads claim from, and storing the rows that come back as its own threads store theirs.
#pragma once

#include <cstdint>

#include "cluster/rank_messages.h"
#include "evaluation/evaluation_loop.h"
#include "tables/table.h"

namespace varandel {

// Claims up to `size` combinations from progress.claimed and gives their rows of CREF and CTEST,
// marking those already finished or saved (a resumed job) to be skipped. Count 0 when every
// combination has been claimed.
RankChunk claim_rank_chunk(LoopProgress& progress, std::int32_t size,
                           const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST);

// Stores each row into SSQDATA and ORDERDATA and marks it finished in `progress`, where the
// checkpoint and the progress meter see it. A row of a combination that is not to do is ignored;
// one outside the job throws std::runtime_error.
void store_rank_rows(const RankRows& rows, Table<float>& SSQDATA, Table<std::int32_t>& ORDERDATA,
                     LoopProgress& progress);

} // namespace varandel
