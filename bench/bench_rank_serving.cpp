// Rank 0's own work for each combination it hands to another rank under MPI: claiming a chunk
// (its rows of the combination tables), packing it, unpacking the rows that come back and
// storing them where the checkpoint finds them (and, to have the bytes, packing the rows: the
// other rank's work, so this is an upper bound). The messages' transport is measured by
// bench/mpi_bench.sh. Combinations served per second by chunk size; 20 markers, nref 6, z 2.
#include <benchmark/benchmark.h>

#include "cluster/rank_chunks.h"
#include "cluster/rank_messages.h"
#include "combinations/comb_part.h"
#include "combinations/comb_part_enum.h"

namespace {

constexpr std::int32_t n = 20, nref = 6, ntest = n - nref, z = 2;

void BM_rank_serving(benchmark::State& state) {
    const auto chunk_size = static_cast<std::int32_t>(state.range(0));
    const auto ncomb = static_cast<std::int32_t>(varandel::comb_part_enum(n, nref, 1, z));
    varandel::Table<std::int32_t> CREF("CREF", ncomb, nref), CTEST("CTEST", ncomb, ntest);
    varandel::comb_part(n, nref, 1, z, CREF);
    varandel::comb_complement(n, CREF, CTEST);
    varandel::Table<float> SSQDATA("SSQDATA", ncomb, nref + 1);
    varandel::Table<std::int32_t> ORDERDATA("ORDERDATA", ncomb, ntest);
    // What a rank sends back for a chunk, made once: its packing is the other rank's work.
    varandel::RankRows rows;
    for (std::int32_t i = 0; i < chunk_size; ++i)
        rows.rows.push_back(
            {i + 1, std::vector<float>(nref + 1, 0.5f), std::vector<std::int32_t>(ntest, 1)});
    std::int64_t served = 0;
    for (auto _ : state) {
        state.PauseTiming();
        varandel::LoopProgress progress(ncomb);
        state.ResumeTiming();
        while (true) {
            const varandel::RankChunk chunk =
                varandel::claim_rank_chunk(progress, chunk_size, CREF, CTEST);
            if (chunk.count == 0) break;
            benchmark::DoNotOptimize(varandel::pack_rank_chunk(chunk));
            for (std::int32_t i = 0; i < chunk.count; ++i)
                rows.rows[static_cast<std::size_t>(i)].comb = chunk.first + i;
            rows.rows.resize(static_cast<std::size_t>(chunk.count));
            const std::string bytes = varandel::pack_rank_rows(rows);
            varandel::store_rank_rows(varandel::unpack_rank_rows(bytes, nref, ntest), SSQDATA,
                                      ORDERDATA, progress);
            served += chunk.count;
            rows.rows.resize(static_cast<std::size_t>(chunk_size), rows.rows.front());
        }
    }
    state.SetItemsProcessed(served); // combinations served per second
}
BENCHMARK(BM_rank_serving)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
