// The rows a resumed job takes over from its checkpoint are checked against the data first: a
// record may carry a valid checksum and still not be this job's answer (written by hand, by a
// faulty build, or for other data that hashed alike).
#pragma once

#include <cstdint>

#include "outputs/checkpoint.h"
#include "tables/table.h"

namespace varandel {

// Whether the saved `row` is what the evaluation would have stored: its ordering a permutation
// of the test set, its total finite, not negative and the very total that ordering scores on the
// combination's correlations (computed again, keyed by `key`). A row where the search accepted
// no ordering has no ordering to score and is taken as it is.
bool resumed_row_agrees(const CheckpointRow& row, const Table<float>& RAWDATA,
                        const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                        std::uint64_t key);

} // namespace varandel
